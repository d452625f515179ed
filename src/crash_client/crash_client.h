#pragma once
// The station's side of the crash notification channel: starts mirn_crash_handler_server beside
// the program, connects to it, sends it the crash information, keeps it alive (keepalive.h),
// and on a crash asks it for a dump of this process and waits for its acknowledgement.
// Failures are written to standard error (the program's log does not exist yet at start).

#include <chrono>
#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <semaphore.h>
#include <sys/types.h>

#include "crash_client/keepalive.h"
#include "crash_handler_server/channel.h"
#include "crash_handler_server/crash_info.h"

namespace Mirn::CrashClient {

using CrashServer::CrashInfo;

inline constexpr int kConnectAttempts = 11;  // one attempt and up to 10 retries
inline constexpr std::chrono::milliseconds kConnectPause{50};
// A crashed station waits at most this long for the server (dump, analysis, 120 s upload,
// message box): a hung server must not keep it alive.
inline constexpr std::chrono::seconds kCrashAckLimit = CrashServer::kCrashAnswerLimit;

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

// Whether a dump of a crash that began at `since` (CLOCK_REALTIME seconds) is in the crash
// folder: the newest regular "*.dmp" file written since, whose path goes to `path` (room for
// `room` bytes with the terminator). Signal-safe: no allocation, raw directory reads.
bool find_dump_since(long since, char* path, size_t room);
// The crash folder as the crash path reads it: set at the client's creation.
void remember_crash_folder(const std::string& folder);

// Connects, retrying every 50 ms for 11 attempts in all; the number of attempts made goes to
// `attempts`. -1 with the last attempt's error.
int connect_with_retry(const std::string& socketName, std::string& error, int* attempts = nullptr);

// A server this process has just started may take longer than those half a second to listen on
// a loaded machine (seen: over 0.5 s at a load of 120), and a station that gives up on it runs
// without crash reports. So while the server `pid` still runs, the eleven attempts are made
// again, up to this limit; one that has ended fails at once. The worst case is a server that
// runs but never listens: the station's start waits this long, then runs without crash reports.
inline constexpr std::chrono::seconds kServerListenLimit{10};
int connect_to_started_server(const std::string& socketName, pid_t pid, std::string& error);

// The server a client started, which it may start anew: the program, the application name for
// its command line, and the running one's process.
struct CrashServerStart {
    std::string program;
    std::string applicationName;
    pid_t pid = 0;
};

// A crash path whose server had gone waits this long for the keep-alive's new one, then asks it.
inline constexpr std::chrono::seconds kNewServerWait{5};

// The running client: the connection, the keep-alive thread on it and the crash hook
// (crash_hook.h; one per process). Created and released on one thread; on_crash runs on
// whichever thread fails.
class CrashHandlerClient {
public:
    // Connects, starts the keep-alive thread, attaches the crash hook and sends `info` once.
    // With `server` (the one started for this client), a server found gone is reaped and
    // started anew with the latest crash information (keepalive.h).
    static std::unique_ptr<CrashHandlerClient> create(const CrashInfo& info, const std::string& socketName,
                                                      std::string& error, const CrashServerStart* server = nullptr);
    // Stops and joins the keep-alive thread, detaches the hook, closes the connection.
    ~CrashHandlerClient();
    CrashHandlerClient(const CrashHandlerClient&) = delete;
    CrashHandlerClient& operator=(const CrashHandlerClient&) = delete;

    // The record as one kind-404 message; also the one a new server is sent.
    bool send_crash_info(const CrashInfo& info, std::string& error);
    // The crash path: one dump request of the calling thread, then a wait of at most
    // kCrashAckLimit for the answer. No allocation, no lock. True when the server acknowledged
    // (the dump file is complete); otherwise "The crash of this program (SIGSEGV, signal 11) could
    // not be saved (no dump, no report): " and the reason (the server's, for a failed dump) go to the log's file
    // and standard error (crash_log.h).
    bool on_crash(uint64_t exceptionPointers, uint32_t processId, uint32_t threadId, uint32_t exceptionCode);
    // Whether the keep-alive thread still sends (without a server to start anew, it ends for good
    // after a failed send).
    bool keepalive_running() const { return keepalive_.running(); }
    // Stops and joins the keep-alive thread (no new server is started after this).
    void stop_keepalive() { keepalive_ = KeepaliveGuard(); }
    // The server now fed (a child of this process); 0 without one.
    pid_t server_pid() const { return serverPid_.load(); }

private:
    CrashHandlerClient() = default;
    // Keep-alive or renewal thread, one at a time: reaps the server that went, starts one anew,
    // connects to it in the old connection's place and sends it the latest record. Current when
    // the connection of generation `failedGeneration` was already replaced.
    RenewResult renew_server(unsigned failedGeneration, std::string& said);
    RenewResult renew_server_now(unsigned failedGeneration, std::string& said);
    // Keep-alive thread, after its send failed: reaps the server when it has ended (no wait), unless
    // a renewal runs meanwhile, which reaps it itself.
    void reap_ended_server();
    // Thread "Crash Handler Renewal": renews the server when the crash path asks for it, so that a
    // crash on the keep-alive thread (or one that holds what it waits for) is still dumped.
    void renewal_thread();
    // The crash path's request to it, for the connection of generation `generation` whose send
    // failed with `reason`. Signal-safe; nothing on the renewal thread itself.
    void ask_renewal(unsigned generation, int reason);
    // The crash path, after its server went without an answer: waits at most kNewServerWait
    // for the connection of generation `generation` to be replaced. Signal-safe.
    bool new_server_came(unsigned generation) const;
    std::shared_ptr<CrashHandlerConnection> connection_;
    KeepaliveGuard keepalive_;
    bool hookAttached_ = false;
    std::optional<CrashServerStart> server_;
    std::atomic<pid_t> serverPid_{0};
    std::atomic<bool> answered_{false};  // a server answered a dump request: it ends, and is not renewed
    // The crash path sent a dump request and waits for its answer: a server that ends meanwhile
    // may be ending after its answer, which the crash path has not read yet, so the keep-alive
    // thread does not start a new one then (the crash path asks for one itself when it must).
    std::atomic<bool> requesting_{false};
    std::mutex infoMutex_;  // the latest record, sent and renewed on two threads
    CrashInfo info_;
    std::mutex renewMutex_;  // one renewal at a time
    sem_t renewWanted_{};    // posted by the crash path (and to stop the renewal thread)
    bool renewalMade_ = false;
    std::atomic<unsigned> renewFor_{0};
    std::atomic<int> renewReason_{0};
    std::atomic<pid_t> renewalThreadId_{0};
    std::atomic<pid_t> renewHolder_{0};    // the thread that renews now
    std::atomic<pid_t> crashedThread_{0};  // the crash path's, once it asked for a renewal
    std::atomic<bool> renewalStop_{false};
    std::thread renewal_;
};

// The whole start: socket name, server spawn, client. Writes "Failed to spawn crash handler: "
// or "Failed to create crash handler: " and the reason to standard error (also into `failure`
// when given) and returns null on failure; the program goes on without crash reports.
std::unique_ptr<CrashHandlerClient> start_crash_client(const CrashInfo& info, const std::string& serverPath,
                                                       pid_t* serverPid = nullptr, std::string* failure = nullptr);

}  // namespace Mirn::CrashClient
