#pragma once
// Libraries loaded while the program runs. Vendor runtimes (NDI, camera SDKs): the first library
// of a list of names that loads, and its entry points; they stay loaded for the process's life.
// Plug-ins: one library by path, closed again by its owner (utils/dynamic_library.h), which asks
// first whether a thread of the process may still run the library's code. Any thread.
//
// The trap: closing a library whose code a thread still runs (a thread it started and never
// stopped, a callback blocked inside it) unmaps that code under the thread and crashes the
// process later, far from the cause. thread_in_library answers conservatively: a thread whose
// position cannot be read counts as being inside.

#include <cstdint>
#include <string>
#include <vector>

namespace Mirn::Platform {

// The handle of the first name that loads, with that name in `opened`; null when none loads,
// with the loader's reason for the last name in `error`.
void* load_first_library(const std::vector<std::string>& names, std::string* opened, std::string* error);
// The address of an exported symbol; null when the library lacks it.
void* library_symbol(void* library, const char* name);

// The handle of the library at `path` (its own namespace, symbols bound at once); null when it
// does not load, with the loader's reason in `error`. A path (a name with a '/') is first checked
// with library_file_loadable, so a truncated or foreign file is refused with that reason instead
// of faulting inside the loader.
void* open_library(const std::string& path, std::string* error);
void close_library(void* library);
// A thread of this process, other than the caller, that may still run code of the library: its
// current instruction or a return address on its stack lies in the library's code (`seen`), or
// it kept running user code so that its position could not be read (not `seen`). tid 0: none.
struct ThreadInLibrary {
    int32_t tid = 0;
    bool seen = false;
};
ThreadInLibrary thread_in_library(void* library);

}  // namespace Mirn::Platform
