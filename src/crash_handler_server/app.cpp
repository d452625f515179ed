#include "crash_handler_server/app.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "crash_handler_server/crashing_module.h"
#include "crash_handler_server/dump_folder.h"
#include "crash_handler_server/dump_writer.h"
#include "crash_handler_server/log.h"
#include "crash_handler_server/message_box.h"
#include "crash_handler_server/stack_report.h"
#include "crash_handler_server/stack_trace.h"
#include "crash_handler_server/station_log.h"
#include "crash_handler_server/upload.h"
#include "utils/str.h"

namespace Mirn::CrashServer {

namespace {

// A file of the user's alone, as the dump is, never written through a link planted at the name.
bool write_beside_dump(const std::filesystem::path& path, const std::string& text, std::string& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = path.string() + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    ::close(fd);
    return true;
}

// Gone, or a zombie that its parent has not reaped yet.
bool process_ended(pid_t pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return true;
    text[n] = '\0';
    // "pid (name) S ...": the state follows the last ')'.
    const char* close = std::strrchr(text, ')');
    return close != nullptr && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

}  // namespace

bool is_station(const PeerCredentials& peer, const DumpPeer& station)
{
    return peer.pid > 0 && peer.pid == station.pid && peer.uid == station.uid;
}

ServeAnswer CrashServerHandler::on_client_joined(size_t, const PeerCredentials&)
{
    return ServeAnswer::KeepServing;
}

ServeAnswer CrashServerHandler::on_client_left(size_t, const PeerCredentials& peer)
{
    return is_station(peer, station_) ? ServeAnswer::StopServing : ServeAnswer::KeepServing;
}

bool CrashServerHandler::serves_first(const PeerCredentials& peer) const
{
    return is_station(peer, station_);
}

void CrashServerHandler::on_client_message(const PeerCredentials& peer, uint32_t userKind, std::string_view body)
{
    if (!is_station(peer, station_)) {
        if (ignored_.insert(peer.pid).second) {
            log_warn(kTargetApp, "Ignoring the messages of process " + std::to_string(peer.pid) + " (user " +
                                     std::to_string(peer.uid) + "): only the station " + std::to_string(station_.pid) +
                                     " reports to this server");
        }
        return;
    }
    if (userKind == CLIENT_INFO_KIND) {
        CrashInfo info;
        std::string error;
        if (deserialize_crash_info(body, info, error)) {
            log_debug(kTargetApp, "Crash information: " + crash_info_to_json(info));
            std::lock_guard lock(crashInfo_->mutex);
            crashInfo_->info = std::move(info);
        } else {
            log_error(kTargetApp, "Failed to deserialize client info message: " + error);
        }
    } else if (userKind == KEEPALIVE_KIND) {
        log_trace(kTargetApp, "Keep-alive");
    } else {
        log_trace(kTargetApp, "User message of kind " + std::to_string(userKind));
    }
    // Any user message, readable or not, is a sign of life.
    std::lock_guard lock(lastMessage_->mutex);
    lastMessage_->time = std::chrono::steady_clock::now();
}

bool dump_peer_allowed(const DumpRequest& request, const PeerCredentials& peer, const DumpPeer& station,
                       std::string& error)
{
    if (!is_station(peer, station) || peer.pid != pid_t(request.process_id)) {
        error = "dump request for process " + std::to_string(request.process_id) + " from process " +
                std::to_string(peer.pid) + " (user " + std::to_string(peer.uid) + ") refused: only the station " +
                std::to_string(station.pid) + " may ask for its own dump";
        return false;
    }
    return true;
}

std::optional<DumpFile> CrashServerHandler::create_dump_file(const DumpRequest& request, const PeerCredentials& peer,
                                                             std::string& error)
{
    if (!dump_peer_allowed(request, peer, station_, error)) return std::nullopt;
    requested_ = std::chrono::steady_clock::now();
    char line[160];
    std::snprintf(line, sizeof line,
                  "Dump request from process %" PRIu32 ": thread %" PRIu32 ", exception code 0x%08" PRIx32
                  ", crash record at 0x%016" PRIx64,
                  request.process_id, request.thread_id, request.exception_code, request.exception_pointers);
    log_info(kTargetApp, line);
    std::filesystem::path path;
    {
        std::lock_guard lock(crashInfo_->mutex);
        path = build_dump_path(crashInfo_->info);
    }
    std::error_code ec;
    const std::filesystem::path folder = path.parent_path();
    if (folder != crash_dir()) {  // cannot be: the name is one file-name piece
        error = "the dump path " + repair_utf8(path.string()) + " lies outside the crash folder";
        return std::nullopt;
    }
    const bool exists = std::filesystem::exists(folder, ec);
    if (ec) {
        error = folder.string() + ": " + ec.message();
        return std::nullopt;
    }
    if (!exists) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            error = "cannot create " + folder.string() + ": " + ec.message();
            return std::nullopt;
        }
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        error = "cannot create " + folder.string() + ": " + (ec ? ec.message() : std::string("not a folder"));
        return std::nullopt;
    }
    log_info(kTargetApp, "Minidump file path: " + repair_utf8(path.string()));
    // Never through a link planted at the name.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return DumpFile(fd, path.string());
}

ServeAnswer CrashServerHandler::on_dump_written(const DumpFile* written, const std::string& error)
{
    if (!written) {
        log_error(kTargetApp, "failed to write minidump: " + error);
        return ServeAnswer::StopServing;
    }
    log_info(kTargetApp, "Wrote minidump to disk");
    // One consistent record from here to the end: the upload, the message and the clean-up see
    // the same.
    std::lock_guard lock(crashInfo_->mutex);
    CrashInfo& info = crashInfo_->info;
    // A failed analysis is not logged: it only leaves out the crashed-in fields and the message.
    std::string analysisError;
    const std::optional<AnalysedDump> analysed = stack_trace(written->path(), analysisError);
    if (analysed) {
        if (const std::optional<std::string> module = crashing_module(*analysed)) {
            if (is_loaded_library(*module)) info.crashed_outside_mirn = true;
            info.crashed_in = *module;
        }
    }
    for (std::string* text : {&info.graphics_renderer, &info.graphics_vendor, &info.graphics_version}) {
        if (text->empty()) *text = "unknown";
    }
    std::string messageError;
    const std::optional<std::string> message =
        analysed ? crash_message_text(info, *analysed, messageError) : std::optional<std::string>();
    std::string stepError;
    // Before the upload and the box, which may take long or never end: the station's log names
    // the crash whatever follows.
    if (!append_to_station_log(crash_dir_base().string(), info.application_name,
                               station_log_texts(written->path(), info, analysed, message), stepError))
        log_error(kTargetApp, "Failed to name the crash in the station's log: " + stepError);
    if (!upload_minidump(written->path(), info, stepError)) log_error(kTargetApp, "Failed to upload minidump: " + stepError);
    if (analysed) {
        if (message) {
            log_info(kTargetApp, *message);
            // The station's wait began with its request (now, for a dump written without one); the
            // box outlasts it, so a station that gave up has named its dump before any answer.
            const auto since = requested_ == std::chrono::steady_clock::time_point{} ? std::chrono::steady_clock::now()
                                                                                      : requested_;
            if (!show_crash_box(*message, station_.pid, since, kCrashAnswerLimit + kCrashBoxAfterWait, messageError)) {
                log_error(kTargetApp, "Messagebox error: " + messageError);
                // A box that went unread (with its station, with its display) or could not be
                // shown at all: the message stays beside the dump, and the station's log names it.
                const std::filesystem::path kept = crash_message_path(written->path());
                if (!write_beside_dump(kept, *message + "\n", stepError)) {
                    log_error(kTargetApp, "Failed to keep the crash message beside the dump: " + stepError);
                } else {
                    const std::string said = "The crash report was not read (" + messageError +
                                             "); it is kept in " + repair_utf8(kept.string());
                    log_info(kTargetApp, said);
                    if (!append_to_station_log(crash_dir_base().string(), info.application_name, {said}, stepError))
                        log_error(kTargetApp, "Failed to name the kept report in the station's log: " + stepError);
                }
            }
        } else {
            log_error(kTargetApp, "Failed to construct crash message: " + messageError);
        }
    }
    if (!remove_old_dumps(written->path(), stepError))
        log_error(kTargetApp, "Failed to remove old crash dumps: " + stepError);
    return ServeAnswer::StopServing;  // the channel closes the dump file, then answers
}

std::vector<std::string> station_log_texts(const std::filesystem::path& dumpPath, const CrashInfo& info,
                                           const std::optional<AnalysedDump>& analysed,
                                           const std::optional<std::string>& message)
{
    const std::string reason = analysed && analysed->crash ? analysed->crash->reason : std::string("unknown reason");
    const std::optional<std::string> caller = analysed ? calling_module(*analysed) : std::nullopt;
    std::vector<std::string> texts{"The station crashed (" + reason + ") in " + info.crashed_in +
                                   (caller ? ", called from " + *caller : std::string()) +
                                   "; its dump: " + repair_utf8(dumpPath.string())};
    if (analysed && analysed->assertion) texts.push_back("Assertion: " + *analysed->assertion);
    if (message) {
        // The box's report: the crash, the crashed thread's first frames, the system.
        size_t start = 0;
        while (start < message->size() && texts.size() < kStationLogReportLines) {
            const size_t end = message->find('\n', start);
            const std::string line = message->substr(start, end == std::string::npos ? std::string::npos : end - start);
            // The frames without their registers and how they were found: the log keeps what a
            // reader of it looks for, the box and the dump keep the rest.
            const bool registers = line.find(" = 0x") != std::string::npos;
            const bool foundBy = line.find_first_not_of(' ') != std::string::npos &&
                                 line.compare(line.find_first_not_of(' '), 9, "Found by:") == 0;
            if (!line.empty() && !registers && !foundBy) texts.push_back("Crash report: " + line);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return texts;
}

std::filesystem::path crash_message_path(const std::filesystem::path& dumpPath)
{
    std::filesystem::path path = dumpPath;
    return path.replace_extension(".txt");
}

bool show_crash_box(const std::string& message, pid_t station, std::chrono::steady_clock::time_point since,
                    std::chrono::steady_clock::duration limit, std::string& error)
{
    std::atomic<bool> stop{false}, done{false};
    std::atomic<const char*> why{nullptr};
    std::thread watch([&] {
        while (!done.load()) {
            if (process_ended(station)) why = "the station has ended";
            else if (std::chrono::steady_clock::now() - since >= limit) why = "the station's wait for it has passed";
            if (why.load() != nullptr) {
                stop = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const bool shown = show_message_box(message, error, &stop);
    done = true;
    watch.join();
    if (!shown && why.load() != nullptr && error == kClosedUnread) error += std::string(": ") + why.load();
    return shown;
}

void watch_client_keepalive(std::shared_ptr<LastMessageTime> lastMessage, std::shared_ptr<std::atomic<bool>> shutdown,
                            std::chrono::milliseconds interval)
{
    while (true) {
        std::this_thread::sleep_for(interval);
        std::lock_guard lock(lastMessage->mutex);
        if (std::chrono::steady_clock::now() - lastMessage->time > KEEPALIVE_LIMIT) {
            shutdown->store(true);
            return;
        }
    }
}

void run_crash_server(std::shared_ptr<SharedCrashInfo> crashInfo, const std::string& socketName)
{
    std::string error;
    std::optional<ChannelEndpoint> endpoint = ChannelEndpoint::create(socketName, error);
    if (!endpoint) fatal_error("failed to create crash handler server", error);

    auto shutdown = std::make_shared<std::atomic<bool>>(false);
    auto lastMessage = std::make_shared<LastMessageTime>();
    try {
        std::thread(watch_client_keepalive, lastMessage, shutdown, std::chrono::milliseconds(WATCHDOG_INTERVAL)).detach();
    } catch (const std::system_error& e) {
        fatal_error("failed to spawn thread", e.what());
    }

    CrashServerHandler handler(std::move(crashInfo), lastMessage, DumpPeer{::getppid(), ::geteuid()});
    const ServeSettings settings{STALE_CLIENT_TIMEOUT, MESSAGE_DEADLINE, &write_minidump};
    if (!endpoint->serve(handler, *shutdown, settings, error)) fatal_error("failed to run server", error);
    endpoint.reset();
}

}  // namespace Mirn::CrashServer
