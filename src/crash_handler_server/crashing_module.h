#pragma once
// Which module the crash happened in, from the analysed dump: the file name of the module that
// holds the requesting thread's innermost frame, and whether it is a loaded library (a plug-in,
// a driver, the C library) rather than the program itself. The dump handling sequence writes
// both into the crash information (crashed_in, crashed_outside_mirn) before the upload.

#include <optional>
#include <string>
#include <string_view>

#include "crash_handler_server/analysed_dump.h"

namespace Mirn::CrashServer {

// Nothing when there is no requesting thread, it has no frames, or its innermost frame lies in
// no loaded module.
std::optional<std::string> crashing_module(const AnalysedDump& dump);

// The code that called into the C library when the crash happened there (an abort, a failed
// assertion, a bad pointer handed to it), as a reader of the report looks for it: the file name
// of the module of the requesting thread's first frame outside the C library (libc.so.*), when
// its innermost frame lies in the C library. Nothing otherwise, and nothing when a frame on the
// way lies in no loaded module (the walk may have lost its way there).
std::optional<std::string> calling_module(const AnalysedDump& dump);

// True when the name holds ".so" or ".dll" anywhere (case-sensitive); then logs "Crashed in
// loaded library/plugin: " and the name.
bool is_loaded_library(std::string_view name);

}  // namespace Mirn::CrashServer
