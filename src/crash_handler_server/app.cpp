#include "crash_handler_server/app.h"

#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "crash_handler_server/dump_folder.h"
#include "crash_handler_server/log.h"

namespace Mirn::CrashServer {

ServeAnswer CrashServerHandler::on_client_joined(size_t)
{
    return ServeAnswer::KeepServing;
}

ServeAnswer CrashServerHandler::on_client_left(size_t)
{
    return ServeAnswer::StopServing;
}

void CrashServerHandler::on_client_message(uint32_t userKind, std::string_view body)
{
    if (userKind == CLIENT_INFO_KIND) {
        CrashInfo info;
        std::string error;
        if (deserialize_crash_info(body, info, error)) {
            std::lock_guard lock(crashInfo_->mutex);
            crashInfo_->info = std::move(info);
        } else {
            log_error(kTargetApp, "Failed to deserialize client info message: " + error);
        }
    }
    std::lock_guard lock(lastMessage_->mutex);
    lastMessage_->time = std::chrono::steady_clock::now();
}

bool dump_peer_allowed(const DumpRequest& request, const PeerCredentials& peer, pid_t parent, uid_t user,
                       std::string& error)
{
    if (peer.pid <= 0 || peer.pid != pid_t(request.process_id) || peer.pid != parent || peer.uid != user) {
        error = "dump request for process " + std::to_string(request.process_id) + " from process " +
                std::to_string(peer.pid) + " (user " + std::to_string(peer.uid) + ") refused: only the parent " +
                std::to_string(parent) + " may ask for its own dump";
        return false;
    }
    return true;
}

std::optional<ServeAnswer> CrashServerHandler::on_dump_request(const DumpRequest& request, const PeerCredentials& peer,
                                                               std::string& error)
{
    if (!dump_peer_allowed(request, peer, ::getppid(), ::geteuid(), error)) return std::nullopt;
    std::filesystem::path path;
    {
        std::lock_guard lock(crashInfo_->mutex);
        path = build_dump_path(crashInfo_->info);
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        error = "cannot create " + path.parent_path().string() + ": " + ec.message();
        return std::nullopt;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // The minidump writer and the rest of the dump sequence (analysis, upload, message,
    // clean-up) come in with the Linux dump writer; until then the request is answered without
    // a dump, and the empty file is not kept.
    ::close(fd);
    std::filesystem::remove(path, ec);
    log_error(kTargetApp, "Failed to write minidump " + path.filename().string() + ": no minidump writer in this build");
    return ServeAnswer::StopServing;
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

    CrashServerHandler handler(std::move(crashInfo), lastMessage);
    if (!endpoint->serve(handler, *shutdown, STALE_CLIENT_TIMEOUT, error)) fatal_error("failed to run server", error);
    endpoint.reset();
}

}  // namespace Mirn::CrashServer
