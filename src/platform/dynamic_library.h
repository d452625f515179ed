#pragma once
// Vendor runtimes that are loaded while the program runs (NDI, camera SDKs): the first library of
// a list of names that loads, and its entry points. Libraries stay loaded for the process's life.
// Any thread.

#include <string>
#include <vector>

namespace Mirn::Platform {

// The handle of the first name that loads, with that name in `opened`; null when none loads,
// with the loader's reason for the last name in `error`.
void* load_first_library(const std::vector<std::string>& names, std::string* opened, std::string* error);
// The address of an exported symbol; null when the library lacks it.
void* library_symbol(void* library, const char* name);

}  // namespace Mirn::Platform
