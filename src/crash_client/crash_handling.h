#pragma once
// The plain C-style boundary of the crash-reporting client: the engine hands over its
// description as six texts, the client copies them and runs (crash_client.h). Main thread,
// one start per process. The client lives until the program's orderly end stops it, which ends
// the server and reaps it; a program that ends otherwise closes the connection as it goes, which
// ends the server too.

#include <string>

#include "crash_handler_server/crash_info.h"

namespace mirn_rs::crash_handling {

// Six NUL-terminated UTF-8 texts, none null; copied by the calls, so they need to live only
// for the call.
struct CrashAppInfo {
    const char* application_name;
    const char* build_time;
    const char* git_hash;
    const char* graphics_vendor;
    const char* graphics_renderer;
    const char* graphics_version;
};

// The six texts (invalid UTF-8 replaced by U+FFFD), crashed_outside_mirn false, crashed_in and
// hostname "unknown".
Mirn::CrashServer::CrashInfo crash_info_from_app_info(const CrashAppInfo& info);

// Starts mirn_crash_handler_server from the program's folder and the client. False, with the
// reason on standard error, when the program goes on without crash reports; a crash hook of its
// own then still writes out the log's gathered lines at a fault signal and passes the signal on
// (no dump, no report), so that the lines that led up to the crash are in the log's file. A null pointer ends
// the process ("assertion failed: !app_info.is_null()").
bool start(const CrashAppInfo* app_info);
// Sends the record again through the running client; false, silently, without one or when the
// send fails.
bool update_info(const CrashAppInfo* app_info);
// The end of crash reporting, last thing before the program exits: detaches the crash hook,
// closes the connection, waits for the server to exit (kServerEndLimit) and reaps it, so
// that no server outlives the program. Says on standard error when the server had to be killed.
// Nothing without a running client.
void stop();
// Whether a crash of this process is being reported (the crash hook took a fault signal and
// waits for the server): the program's end must then not tear the client down. Any thread.
bool crash_in_progress();
// The end of a program that crashed while something else (a stop signal, a quit) ended it
// meanwhile: "The station ends after a crash (signal N): <cause>; exit status S" in the log's
// file and on standard error (plain writes, any thread), then _exit(status). The client stays:
// the crashed thread may still use it.
[[noreturn]] void end_after_crash(int status, const char* cause);
// The failure status of a program that crashed: 128 + the stop signal when one came, else
// 128 + the crash's own signal.
int status_after_crash(int stopSignal);

// Why the last start left the program without crash reporting (the text it wrote to standard
// error); empty while the client runs or before a start. The program's log does not exist at
// start: the engine logs this once it does.
std::string start_failure();

}  // namespace mirn_rs::crash_handling
