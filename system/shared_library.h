// Libraries opened while the program runs rather than linked into it, so that a run that
// needs none of them never pays for loading them, and a machine without one runs everything
// else.
#pragma once

#include <string>

namespace zorbix {

struct SharedLibrary {
    void* handle = nullptr;
};

// Opens the library of that file name and its dependencies. False with the system's reason
// (or "NAME not found") when it cannot be had.
bool OpenSharedLibrary(SharedLibrary& library, const std::string& name, std::string& reason);
// Only the copy that the program has already loaded (through another library) will do.
bool OpenLoadedLibrary(SharedLibrary& library, const std::string& name);
void CloseSharedLibrary(SharedLibrary& library);

// The address of the library's symbol; nullptr when it lacks it.
void* FindSymbol(const SharedLibrary& library, const char* name);

// Sets the function pointer to the library's function of that name, typed as the pointer
// is; false when the library lacks it.
template <typename Function>
bool TakeFunction(const SharedLibrary& library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(FindSymbol(library, name));
    return function != nullptr;
}

} // namespace zorbix
