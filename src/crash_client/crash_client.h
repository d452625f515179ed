#pragma once
// The station's side of the crash notification channel: starts mirn_crash_handler_server beside
// the program, connects to it, sends it the crash information, keeps it alive (keepalive.h),
// and on a crash asks it for a dump of this process and waits for its acknowledgement.
// Failures are written to standard error (the program's log does not exist yet at start).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

#include "crash_client/keepalive.h"
#include "crash_handler_server/crash_info.h"

namespace Mirn::CrashClient {

using CrashServer::CrashInfo;

inline constexpr int kConnectAttempts = 11;  // one attempt and up to 10 retries
inline constexpr std::chrono::milliseconds kConnectPause{50};
// A crashed station waits at most this long for the server (dump, analysis, 120 s upload,
// message box): a hung server must not keep it alive.
inline constexpr std::chrono::seconds kCrashAckLimit{300};

// A fresh socket name: a random UUID in the private socket folder (channel.h).
std::optional<std::string> new_socket_name(std::string& error);
// mirn_crash_handler_server in the folder of the running program; empty when the program's
// own path cannot be had.
std::string default_server_path();

// Starts the server (no shell, descriptors 3 and above closed in the child, standard streams
// inherited). The server is not waited for: it ends itself when the station goes. It may read
// this process's memory for the dump (PR_SET_PTRACER). Its pid goes to `serverPid`.
bool spawn_crash_server(const std::string& serverPath, const std::string& socketName,
                        const std::string& applicationName, std::string& error, pid_t* serverPid = nullptr);

// A server whose station has closed its connection stops serving within one of its 10 ms polls
// and exits; more than this and it is killed (end_crash_server).
inline constexpr std::chrono::milliseconds kServerEndLimit{2000};

// Waits for the server `pid`, a child of this process whose connection the client has closed,
// to exit, and reaps it; one still running after `limit` is killed and reaped. True when it
// ended by itself; otherwise the reason goes to `error`. Without this the server ends only once
// the kernel has torn the whole station down (its last file closed), and as nobody's child.
bool end_crash_server(pid_t pid, std::chrono::milliseconds limit, std::string& error);

// Connects, retrying every 50 ms for 11 attempts in all; the number of attempts made goes to
// `attempts`. -1 with the last attempt's error.
int connect_with_retry(const std::string& socketName, std::string& error, int* attempts = nullptr);

// The running client: the connection, the keep-alive thread on it and the crash hook
// (crash_hook.h; one per process). Created and released on one thread; on_crash runs on
// whichever thread fails.
class CrashHandlerClient {
public:
    // Connects, starts the keep-alive thread, attaches the crash hook and sends `info` once.
    static std::unique_ptr<CrashHandlerClient> create(const CrashInfo& info, const std::string& socketName,
                                                      std::string& error);
    // Stops and joins the keep-alive thread, detaches the hook, closes the connection.
    ~CrashHandlerClient();
    CrashHandlerClient(const CrashHandlerClient&) = delete;
    CrashHandlerClient& operator=(const CrashHandlerClient&) = delete;

    // The record as one kind-404 message.
    bool send_crash_info(const CrashInfo& info, std::string& error);
    // The crash path: one dump request of the calling thread, then a wait of at most
    // kCrashAckLimit for the answer. No allocation, no lock. True when the server acknowledged
    // (the dump file is complete); otherwise "The crash of this program could not be saved (no
    // dump, no report): " and the reason (the server's, for a failed dump) go to the log's file
    // and standard error (crash_log.h).
    bool on_crash(uint64_t exceptionPointers, uint32_t processId, uint32_t threadId, uint32_t exceptionCode);
    // Whether the keep-alive thread still sends (it ends for good after a failed send).
    bool keepalive_running() const { return keepalive_.running(); }

private:
    CrashHandlerClient() = default;
    std::shared_ptr<CrashHandlerConnection> connection_;
    KeepaliveGuard keepalive_;
    bool hookAttached_ = false;
};

// The whole start: socket name, server spawn, client. Writes "Failed to spawn crash handler: "
// or "Failed to create crash handler: " and the reason to standard error (also into `failure`
// when given) and returns null on failure; the program goes on without crash reports.
std::unique_ptr<CrashHandlerClient> start_crash_client(const CrashInfo& info, const std::string& serverPath,
                                                       pid_t* serverPid = nullptr, std::string* failure = nullptr);

}  // namespace Mirn::CrashClient
