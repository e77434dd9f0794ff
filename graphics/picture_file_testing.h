// What only the tests of the picture files need: a PNG library that is not there.
#pragma once

#include <string>

namespace zorbix {

// The name of the library to load in place of libpng's; the next picture loads it anew.
void UsePngLibrary(const std::string& name);

} // namespace zorbix
