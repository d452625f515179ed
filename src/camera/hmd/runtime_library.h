#pragma once
// Loading a headset runtime's library that this platform's packages do not carry (OpenVR's
// client library, the Oculus runtime): the first candidate that loads, and its entry points typed
// by the caller. Render thread (the runtimes are used there).

#include <string>
#include <type_traits>
#include <vector>

#include "utils/dynamic_library.h"

namespace Mirn {

// The first of the candidates (paths or file names; empty ones are skipped) that loads; empty
// when none does. Nothing is logged: a missing runtime is the caller's message.
DynamicLibrary load_runtime_library(const std::vector<std::string>& candidates);

// Looks the entry point up into `function`; false when the library lacks it.
template <typename F>
bool resolve_entry(const DynamicLibrary& library, F& function, const char* name) {
    static_assert(std::is_pointer_v<F>);
    function = reinterpret_cast<F>(library.getSymbol(name));
    return function != nullptr;
}

}  // namespace Mirn
