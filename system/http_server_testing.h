// What only the tests of the web server need: an HTTP library that is not there.
#pragma once

#include <string>

namespace zorbix {

// The name of the library to load in place of the HTTP library's; the next server loads it
// anew.
void UseHttpLibrary(const std::string& name);

} // namespace zorbix
