#include "system/shared_library.h"

#include <dlfcn.h>

namespace zorbix {

bool OpenSharedLibrary(SharedLibrary& library, const std::string& name, std::string& reason) {
    library.handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.handle == nullptr) {
        const char* why = dlerror();
        reason = why != nullptr ? std::string(why) : name + " not found";
        return false;
    }
    return true;
}

bool OpenLoadedLibrary(SharedLibrary& library, const std::string& name) {
    library.handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    return library.handle != nullptr;
}

void CloseSharedLibrary(SharedLibrary& library) {
    if (library.handle != nullptr) {
        dlclose(library.handle);
        library.handle = nullptr;
    }
}

void* FindSymbol(const SharedLibrary& library, const char* name) {
    return library.handle != nullptr ? dlsym(library.handle, name) : nullptr;
}

} // namespace zorbix
