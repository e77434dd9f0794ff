// What only the tests of the disk files need: saves as on a file system without unnamed files.
#pragma once

namespace zorbix {

// Whether a new file is made unnamed where the file system allows it (the default), or
// always gets a hidden name of its own.
void UseUnnamedFiles(bool use);

} // namespace zorbix
