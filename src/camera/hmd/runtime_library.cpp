/*
 * Walks the candidates in the order given, so an earlier name wins over a later one that would
 * also load.
 */
#include "camera/hmd/runtime_library.h"

namespace Mirn {

DynamicLibrary load_runtime_library(const std::vector<std::string>& candidates) {
    for (const std::string& name : candidates) {
        if (name.empty()) continue;
        DynamicLibrary library = DynamicLibrary::load(name, false, false);
        if (library) return library;
    }
    return DynamicLibrary();
}

}  // namespace Mirn
