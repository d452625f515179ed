#include "crash_client/crash_handling.h"

#include <atomic>
#include <string>
#include <utility>

#include <unistd.h>

#include "crash_client/crash_client.h"
#include "crash_client/crash_hook.h"
#include "crash_client/crash_log.h"
#include "mirn_rs_utils/check.h"
#include "platform/child_reaper.h"
#include "utils/log.h"
#include "utils/str.h"

namespace mirn_rs::crash_handling {
namespace {

// The one client of the process, set by the start and emptied by the stop: the crash hook
// points at it.
std::atomic<Mirn::CrashClient::CrashHandlerClient*> g_client{nullptr};
// Written by start, read after it on the same thread (the engine's creation).
std::string g_startFailure;
// Whether the hook that only keeps the log's last lines is in place (start's thread only).
bool g_logOnlyHook = false;

// The crash hook of a station without crash reporting: no dump and no report, but the lines the
// log's file still gathers go to it before the signal's default action ends the program. A
// station whose server is missing is the one whose log is the only record of its crash.
bool write_log_and_pass_on(void*, uint64_t record, uint32_t, uint32_t, uint32_t) {
    Mirn::write_log_at_crash();
    Mirn::CrashClient::write_abort_report(record, "src/crash_client/crash_handling write_log_and_pass_on()");
    // The log then ends with the crash itself, not with the last ordinary line.
    (Mirn::CrashClient::CrashLogLine("src/crash_client/crash_handling write_log_and_pass_on()")
     << "The station crashed (" << Mirn::CrashClient::crash_signal_of(record)
     << ") without crash reporting: no dump and no report are made")
        .write();
    return false;  // not handled: the signal ends the program as it would have
}

void keep_log_at_crash() {
    std::string error;
    g_logOnlyHook = Mirn::CrashClient::install_crash_hook(&write_log_and_pass_on, nullptr, error);
}

void check_fields(const CrashAppInfo* app_info) {
    MIRN_RS_NOT_NULL(app_info);
    // In the record's order.
    const struct {
        const char* text;
        const char* message;
    } fields[] = {
        {app_info->application_name, "assertion failed: !app_info.application_name.is_null()"},
        {app_info->build_time, "assertion failed: !app_info.build_time.is_null()"},
        {app_info->git_hash, "assertion failed: !app_info.git_hash.is_null()"},
        {app_info->graphics_vendor, "assertion failed: !app_info.graphics_vendor.is_null()"},
        {app_info->graphics_renderer, "assertion failed: !app_info.graphics_renderer.is_null()"},
        {app_info->graphics_version, "assertion failed: !app_info.graphics_version.is_null()"},
    };
    for (const auto& field : fields) {
        if (field.text == nullptr) dump_core_and_abort(field.message);
    }
}

}  // namespace

Mirn::CrashServer::CrashInfo crash_info_from_app_info(const CrashAppInfo& info) {
    Mirn::CrashServer::CrashInfo out;
    out.application_name = Mirn::repair_utf8(info.application_name);
    out.git_hash = Mirn::repair_utf8(info.git_hash);
    out.build_time = Mirn::repair_utf8(info.build_time);
    out.graphics_vendor = Mirn::repair_utf8(info.graphics_vendor);
    out.graphics_renderer = Mirn::repair_utf8(info.graphics_renderer);
    out.graphics_version = Mirn::repair_utf8(info.graphics_version);
    out.crashed_outside_mirn = false;
    out.crashed_in = "unknown";
    out.hostname = "unknown";
    return out;
}

bool start(const CrashAppInfo* app_info) {
    check_fields(app_info);
    if (g_client.load() != nullptr) {
        // One hook per process: a second start keeps the client that runs.
        const char line[] = "Failed to create crash handler: failed to attach signal handler\n";
        ssize_t ignored = ::write(STDERR_FILENO, line, sizeof line - 1);
        (void)ignored;
        g_startFailure.assign(line, sizeof line - 2);
        return false;
    }
    if (g_logOnlyHook) {
        Mirn::CrashClient::remove_crash_hook();  // the client's own takes its place
        g_logOnlyHook = false;
    }
    const std::string server = Mirn::CrashClient::default_server_path();
    if (server.empty()) dump_core_and_abort("Failed to get path to Mirn executable: Failed to get module filename.");
    pid_t serverPid = 0;
    std::unique_ptr<Mirn::CrashClient::CrashHandlerClient> client = Mirn::CrashClient::start_crash_client(
        crash_info_from_app_info(*app_info), server, &serverPid, &g_startFailure);
    if (!client) {
        // A server that started for a client that did not ends on its own (nobody keeps it
        // alive) and leaves no zombie.
        if (serverPid > 0) Mirn::Platform::reap_when_ended(serverPid);
        keep_log_at_crash();
        return false;
    }
    g_startFailure.clear();
    g_client = client.release();
    return true;
}

bool crash_in_progress() { return Mirn::CrashClient::crash_signal() != 0; }

int status_after_crash(int stopSignal) {
    return 128 + (stopSignal > 0 ? stopSignal : Mirn::CrashClient::crash_signal());
}

void end_after_crash(int status, const char* cause) {
    Mirn::CrashClient::CrashLogLine line("src/crash_client/crash_handling end_after_crash()");
    (line << "The station ends after a crash (signal " << static_cast<unsigned long>(Mirn::CrashClient::crash_signal())
          << ", its report not finished): " << cause << "; exit status " << static_cast<unsigned long>(status))
        .write();
    _exit(status);
}

void stop() {
    // A crashed thread still uses the client: the end goes by without it.
    if (crash_in_progress()) end_after_crash(status_after_crash(0), "the program ended in order meanwhile");
    Mirn::CrashClient::CrashHandlerClient* client = g_client.exchange(nullptr);
    if (client == nullptr) return;
    // No new server after this; then the one it feeds now (a child of this process) is ended.
    client->stop_keepalive();
    const pid_t server = client->server_pid();
    // The client's release detaches the hook before it closes the connection: a crash meanwhile
    // finds no hook, and the program ends with its signal.
    delete client;
    if (server <= 0) return;
    std::string error;
    if (!Mirn::CrashClient::end_crash_server(server, Mirn::CrashClient::kServerEndLimit, error)) {
        const std::string line = error + "\n";
        ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
        (void)ignored;
    }
}

std::string start_failure() { return g_startFailure; }

bool update_info(const CrashAppInfo* app_info) {
    const Mirn::CrashServer::CrashInfo info = crash_info_from_app_info(*app_info);
    Mirn::CrashClient::CrashHandlerClient* client = g_client.load();
    if (client == nullptr) return false;
    std::string error;
    return client->send_crash_info(info, error);
}

}  // namespace mirn_rs::crash_handling
