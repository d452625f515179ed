#pragma once
// The server side of the crash notification channel: keeps the latest crash information,
// refreshes the keep-alive clock on every user message, and handles one dump request from the
// station that started it. The watchdog ends the server when no user message came for more
// than 5 s.
//
// The trap: any process of the user may connect. Only the station (the server's parent, under
// its user, as the kernel names the peer) is heard: its messages alone change the crash record
// and hold the watchdog off, its leaving alone ends the server, and only it may have itself
// dumped. Another client's messages are dropped with one warning per process.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

#include "crash_handler_server/analysed_dump.h"
#include "crash_handler_server/channel.h"
#include "crash_handler_server/crash_info.h"

namespace Mirn::CrashServer {

inline constexpr std::chrono::seconds WATCHDOG_INTERVAL{1};
inline constexpr std::chrono::seconds KEEPALIVE_LIMIT{5};

struct LastMessageTime {
    std::mutex mutex;
    std::chrono::steady_clock::time_point time = std::chrono::steady_clock::now();
};

// The one process whose dump this server writes: the station that started it, under this
// server's user.
struct DumpPeer {
    pid_t pid = 0;
    uid_t uid = 0;
};

class CrashServerHandler : public ChannelHandler {
public:
    CrashServerHandler(std::shared_ptr<SharedCrashInfo> crashInfo, std::shared_ptr<LastMessageTime> lastMessage,
                       DumpPeer station)
        : crashInfo_(std::move(crashInfo)), lastMessage_(std::move(lastMessage)), station_(station)
    {
    }
    ServeAnswer on_client_joined(size_t clients, const PeerCredentials& peer) override;
    // StopServing when the station's connection went; another client's leaving changes nothing.
    ServeAnswer on_client_left(size_t clients, const PeerCredentials& peer) override;
    void on_client_message(const PeerCredentials& peer, uint32_t userKind, std::string_view body) override;
    bool serves_first(const PeerCredentials& peer) const override;
    std::optional<DumpFile> create_dump_file(const DumpRequest& request, const PeerCredentials& peer,
                                             std::string& error) override;
    // The written dump, with the record under its lock: the analysis (its crashing module into
    // crashed_in and crashed_outside_mirn), the record's empty graphics texts become "unknown",
    // the upload, the crash message logged and shown (only after a successful analysis), the
    // clean-up of old dumps; then the server stops.
    ServeAnswer on_dump_written(const DumpFile* written, const std::string& error) override;

private:
    std::shared_ptr<SharedCrashInfo> crashInfo_;
    std::shared_ptr<LastMessageTime> lastMessage_;
    DumpPeer station_;
    std::set<pid_t> ignored_;  // other processes already warned about
    std::chrono::steady_clock::time_point requested_{};  // the dump request's arrival
};

// The lines the station's log gets of a dump (station_log.h), before its upload and its box:
// "The station crashed (<reason>) in <library or plug-in>; its dump: <path>" (a crash inside the
// C library reads "in libc.so.6, called from <library or plug-in>", calling_module), the assertion's
// text when the dump has one, then the box's report without the frames' registers, "Crash report:
// <line>" a line, up to kStationLogReportLines lines in all.
inline constexpr size_t kStationLogReportLines = 48;
std::vector<std::string> station_log_texts(const std::filesystem::path& dumpPath, const CrashInfo& info,
                                           const std::optional<AnalysedDump>& analysed,
                                           const std::optional<std::string>& message);

// "<dump>.txt" beside the dump "<dump>.dmp": the crash message for the user to find when its box
// went unread (closed with its station).
std::filesystem::path crash_message_path(const std::filesystem::path& dumpPath);

// Shows the crash message until the user closes it, the station `station` has ended (gone, or
// a zombie), or `limit` has passed since `since`: a box nobody closes goes with its
// station. False with the reason when it was not shown, or was closed unread ("closed unread:
// the station has ended").
bool show_crash_box(const std::string& message, pid_t station, std::chrono::steady_clock::time_point since,
                    std::chrono::steady_clock::duration limit, std::string& error);

// Whether `peer` is the station: its process under its user.
bool is_station(const PeerCredentials& peer, const DumpPeer& station);

// Only the station may have itself dumped: the kernel's peer pid must be the requested pid and
// the station's, under the station's user. False with the reason.
bool dump_peer_allowed(const DumpRequest& request, const PeerCredentials& peer, const DumpPeer& station,
                       std::string& error);

// Sets `shutdown` once the last user message is more than KEEPALIVE_LIMIT old; checked every
// `interval`. Body of the watchdog thread.
void watch_client_keepalive(std::shared_ptr<LastMessageTime> lastMessage, std::shared_ptr<std::atomic<bool>> shutdown,
                            std::chrono::milliseconds interval = WATCHDOG_INTERVAL);

// Creates the channel at `socketName` and serves the parent process until a stop trigger.
// Fatal errors end the process with status 101.
void run_crash_server(std::shared_ptr<SharedCrashInfo> crashInfo, const std::string& socketName);

}  // namespace Mirn::CrashServer
