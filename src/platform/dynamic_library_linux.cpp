/*
 * Loads the first library that the dynamic loader accepts and looks up its symbols.
 */
#include <dlfcn.h>

#include "platform/dynamic_library.h"

namespace Mirn::Platform {

void* load_first_library(const std::vector<std::string>& names, std::string* opened, std::string* error) {
    for (const std::string& name : names) {
        // RTLD_NOW makes a library with an unresolved function fail here, so the next name is
        // tried, instead of at its first call.
        if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (opened != nullptr) *opened = name;
            return handle;
        }
        if (error != nullptr) {
            const char* reason = dlerror();
            *error = reason != nullptr ? reason : "unknown error";
        }
    }
    return nullptr;
}

void* library_symbol(void* library, const char* name) { return library != nullptr ? dlsym(library, name) : nullptr; }

}  // namespace Mirn::Platform
