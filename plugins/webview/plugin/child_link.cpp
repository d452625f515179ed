#include "plugins/webview/plugin/child_link.h"

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "platform/process_cpu_time.h"
#include "platform/sockets.h"
#include "plugin_sdk/log.h"
#include "plugins/webview/ipc_message/framing.h"
#include "plugins/webview/ipc_message/origins.h"
#include "plugins/webview/plugin/peer_check.h"

extern char** environ;

namespace Mirn::Webview {
namespace {

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr size_t kMaxQueuedReplies = 256;
constexpr size_t kMaxQueuedCommands = 1024;
constexpr auto kChildGrace = std::chrono::seconds(2);
// How often the worker looks whether the child is still there.
constexpr auto kChildWatch = std::chrono::milliseconds(100);
// The waits before a child that ended is started again: none the first time, then from half a
// second doubling while children keep ending early, none longer than 30 s.
constexpr std::chrono::milliseconds kRestartDelays[] = {
    std::chrono::milliseconds(0), std::chrono::milliseconds(500), std::chrono::seconds(1), std::chrono::seconds(2),
    std::chrono::seconds(4),      std::chrono::seconds(8),        std::chrono::seconds(16), std::chrono::seconds(30)};
// A child that ran this long ended after a good run: the next waits start from the first again.
constexpr auto kGoodRun = std::chrono::seconds(60);
// A connected child whose browser loop has answered once and then answers no heartbeat for this
// long hangs (stopped, or stuck in its loop): it is ended and started again. As long as the child
// itself waits for heartbeats before it ends on its own.
constexpr auto kAnswerTimeout = std::chrono::seconds(5);
// A child that has not answered once since the station asked it for its page (its frame set, the
// first Setup: a view that is never drawn, hidden, asks nothing, and its child only waits for it),
// and whose process has used no CPU time for this long (stopped, or stuck before its browser loop
// runs), hangs at its start: it is ended and started again. Not before the first bound after the
// ask, which doubles for each child in a row ended so, up to the last: a child that starts slowly
// on a loaded machine still works, and shows CPU time meanwhile. By the last bound even a busy
// child (spinning before its loop) is ended.
constexpr auto kStartIdle = std::chrono::seconds(5);
constexpr std::chrono::seconds kStartBounds[] = {std::chrono::seconds(8), std::chrono::seconds(16),
                                                 std::chrono::seconds(32), std::chrono::seconds(60)};
constexpr auto kLongestStart = kStartBounds[std::size(kStartBounds) - 1];
using asio::ip::tcp;

bool cancelled(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

bool listen_loopback(tcp::acceptor& acceptor, std::string* error) {
    asio::error_code ec;
    Platform::open_close_on_exec(acceptor, tcp::v4(), ec);
    if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec && error) *error = "listening on 127.0.0.1: " + ec.message();
    return !ec;
}

// How a child ended, from its wait status.
std::string end_text(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

}  // namespace

struct ChildLink::Impl {
    Options options;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    std::unique_ptr<PageScriptService> pageScript;
    uint16_t port = 0;
    std::atomic<pid_t> pid{-1};
    std::atomic<bool> reaped{false};
    // Worker only: the child's watch and its start again.
    asio::steady_timer childWatch{io};
    std::chrono::steady_clock::time_point childStarted;
    size_t restartStep = 0;
    // For the render thread: the last end of a child while the next one is not connected yet.
    std::atomic<bool> restarting{false};
    std::atomic<uint32_t> restarts{0};
    std::mutex endMutex;
    std::string lastEnd;
    std::thread worker;
    std::atomic<bool> stopping{false};
    std::atomic<bool> isConnected{false};
    std::atomic<uint32_t> refused{0};

    // Render thread -> worker.
    std::mutex commandsMutex;
    std::deque<WebviewCommand> commands;
    std::optional<Setup> lastSetup;          // worker only: sent again on a new connection
    std::optional<Navigate> lastNavigate;    // worker only
    std::optional<Focused> lastFocused;      // worker only
    asio::steady_timer commandReady{io};     // worker only
    // Worker -> render thread.
    std::mutex repliesMutex;
    std::deque<WebviewReply> replies;

    tcp::socket* current = nullptr;  // worker only: the connection being served
    // Worker only: the last HeartbeatAnswer on the current connection (none before its first).
    std::optional<std::chrono::steady_clock::time_point> lastAnswer;
    // Worker only: whether the child answered since it was started, the CPU time it had used when
    // last seen to use more, and since when; how many children in a row hung at their start.
    bool answeredSinceStart = false;
    double startCpuS = 0.0;
    std::chrono::steady_clock::time_point startCpuSince;
    size_t startHangs = 0;
    // Worker only: since when the station has had a frame set for its children (the first Setup
    // queued); none while it has asked for nothing.
    std::optional<std::chrono::steady_clock::time_point> askedSince;
    std::atomic<bool> asked{false};  // any thread: the first Setup was queued

    asio::awaitable<void> acceptLoop() {
        for (;;) {
            auto [waitEc] = co_await acceptor.async_wait(tcp::acceptor::wait_read, kTuple);
            if (waitEc == asio::error::operation_aborted || stopping.load()) co_return;
            tcp::socket socket(io);
            asio::error_code ec;
            if (waitEc || !Platform::take_connection_close_on_exec(acceptor, socket, ec)) continue;
            asio::error_code peerEc;
            const tcp::endpoint peer = socket.remote_endpoint(peerEc);
            if (peerEc || !connection_is_from_child(peer.port())) {
                refused.fetch_add(1);
                MIRN_SDK_WARN(options.logTarget,
                              "Refused a connection to the web view's link from port %u: it is not the web view's "
                              "own process",
                              static_cast<unsigned>(peerEc ? 0 : peer.port()));
                socket.close(peerEc);
                continue;
            }
            // A new connection of the child replaces the one it gave up.
            if (current != nullptr) {
                asio::error_code ignored;
                current->close(ignored);
            }
            asio::co_spawn(io, serve(std::move(socket)), asio::detached);
        }
    }

    bool connection_is_from_child(uint16_t peerPort) const;

    asio::awaitable<void> serve(tcp::socket socket) {
        current = &socket;
        lastAnswer.reset();
        isConnected.store(true);
        restarting.store(false);
        asio::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        // The child keeps its frame set and page across reconnections; these change nothing
        // when they are what it has.
        {
            std::lock_guard<std::mutex> lock(commandsMutex);
            // The address before the set: a new child creates its browser with the address it
            // has when its first Setup comes.
            if (lastFocused) commands.push_front(*lastFocused);
            if (lastSetup) commands.push_front(*lastSetup);
            if (lastNavigate) commands.push_front(*lastNavigate);
        }
        using namespace asio::experimental::awaitable_operators;
        co_await (reader(socket) || writer(socket) || heartbeats());
        if (current == &socket) {
            current = nullptr;
            isConnected.store(false);
        }
        socket.close(ignored);
    }

    asio::awaitable<void> reader(tcp::socket& socket) {
        ReplyLineReader lines;
        std::array<char, 4096> buffer;
        for (;;) {
            auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), kTuple);
            if (ec) co_return;
            std::string_view input(buffer.data(), n);
            while (!input.empty()) {
                const ReplyLineReader::Result r = lines.take(input);
                if (r == ReplyLineReader::Result::NeedMore) break;
                if (r == ReplyLineReader::Result::TooLong) {
                    MIRN_SDK_WARN(options.logTarget, "The web view sent a reply line longer than %zu bytes",
                                  kMaxReplyLineBytes);
                    co_return;
                }
                std::string error;
                std::optional<WebviewReply> reply = read_reply(lines.line(), &error);
                if (!reply) {
                    MIRN_SDK_WARN(options.logTarget, "Unreadable reply of the web view: %s", error.c_str());
                    continue;
                }
                if (std::holds_alternative<HeartbeatAnswer>(*reply)) {
                    if (current == &socket) lastAnswer = std::chrono::steady_clock::now();
                    answeredSinceStart = true;
                    startHangs = 0;
                    continue;
                }
                std::lock_guard<std::mutex> lock(repliesMutex);
                if (replies.size() < kMaxQueuedReplies) replies.push_back(std::move(*reply));
            }
        }
    }

    asio::awaitable<void> writer(tcp::socket& socket) {
        asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        std::string frame;
        for (;;) {
            if (cancelled(state)) co_return;
            std::optional<WebviewCommand> command;
            {
                std::lock_guard<std::mutex> lock(commandsMutex);
                if (!commands.empty()) {
                    command = std::move(commands.front());
                    commands.pop_front();
                }
            }
            if (!command) {
                commandReady.expires_at(asio::steady_timer::time_point::max());
                co_await commandReady.async_wait(kTuple);
                continue;
            }
            if (const auto* setup = std::get_if<Setup>(&*command)) lastSetup = *setup;
            if (const auto* navigate = std::get_if<Navigate>(&*command)) lastNavigate = *navigate;
            if (const auto* focused = std::get_if<Focused>(&*command)) lastFocused = *focused;
            frame = frame_command(write_command(*command));
            auto [ec, n] = co_await asio::async_write(socket, asio::buffer(frame), kTuple);
            if (ec) co_return;
        }
    }

    asio::awaitable<void> heartbeats() {
        asio::steady_timer timer(io);
        for (;;) {
            endHungChild();
            enqueue(Heartbeat{});
            timer.expires_after(std::chrono::seconds(1));
            auto [ec] = co_await timer.async_wait(kTuple);
            if (ec) co_return;
        }
    }

    // Any thread.
    void enqueue(WebviewCommand command) {
        if (std::holds_alternative<Setup>(command) && !asked.exchange(true)) {
            asio::post(io, [this] { askedSince = std::chrono::steady_clock::now(); });
        }
        {
            std::lock_guard<std::mutex> lock(commandsMutex);
            if (commands.size() >= kMaxQueuedCommands) commands.pop_front();  // the oldest is stale by now
            commands.push_back(std::move(command));
        }
        asio::post(io, [this] { commandReady.cancel(); });
    }

    bool spawnChild(std::string* error);
    // Kills a child that stopped answering heartbeats, or that never answered since its start;
    // its watch then sees it end.
    void endHungChild();
    void endChildHungAtStart();
    void endChild();
    void watchChild();
    void childEnded(int status);
    std::chrono::milliseconds nextRestartDelay();
    void startAfter(std::chrono::milliseconds delay);
};

bool ChildLink::Impl::connection_is_from_child(uint16_t peerPort) const {
    return pid > 0 && connection_is_from(pid, port, peerPort);
}

bool ChildLink::Impl::spawnChild(std::string* error) {
    const std::string linkPort = std::to_string(port);
    const std::string scriptPort = std::to_string(pageScript->port());
    std::vector<std::string> args = {options.childPath, "MIRN_CEF_CHILD_PROCESS", linkPort, scriptPort, options.version};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The station's own descriptors (its sockets, files, this link's listeners) stay its own.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<std::string> environment = options.environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& own : options.environment) replaced = replaced || own.rfind(name, 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t spawned = -1;
    const int rc = posix_spawn(&spawned, options.childPath.c_str(), &actions, nullptr, argv.data(), envp.data());
    pid = spawned;
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid = -1;
        if (error) *error = "starting " + options.childPath + ": " + std::strerror(rc);
        return false;
    }
    reaped = false;
    childStarted = std::chrono::steady_clock::now();
    answeredSinceStart = false;
    startCpuS = 0.0;
    startCpuSince = childStarted;
    return true;
}

void ChildLink::Impl::watchChild() {
    childWatch.expires_after(kChildWatch);
    childWatch.async_wait([this](const asio::error_code& ec) {
        if (ec || stopping.load()) return;  // stop() reaps the child itself
        int status = 0;
        const pid_t r = pid > 0 ? waitpid(pid, &status, WNOHANG) : -1;
        if (r == 0 || (r < 0 && errno == EINTR)) {
            endChildHungAtStart();
            return watchChild();
        }
        reaped = true;
        childEnded(status);
    });
}

void ChildLink::Impl::endHungChild() {
    // A stopping link's child answers no more after Quit: stop() gives it its grace and ends it.
    if (!lastAnswer || pid <= 0 || reaped.load() || stopping.load()) return;
    const auto silent = std::chrono::steady_clock::now() - *lastAnswer;
    if (silent <= kAnswerTimeout) return;
    MIRN_SDK_WARN(options.logTarget, "The web view's process %d did not answer for %.1f s; it is ended",
                  static_cast<int>(pid.load()), std::chrono::duration<double>(silent).count());
    lastAnswer.reset();  // once: its end is the watch's to see
    kill(pid, SIGKILL);
}

void ChildLink::Impl::endChildHungAtStart() {
    if (answeredSinceStart || pid <= 0 || reaped.load() || stopping.load()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!askedSince) {
        startCpuSince = now;  // idle while nothing was asked is no hang
        return;
    }
    // The wait for its answer: from the ask, or from its start when it came after.
    const auto waitingSince = std::max(childStarted, *askedSince);
    const auto waited = now - waitingSince;
    if (waited >= kLongestStart) {
        MIRN_SDK_WARN(options.logTarget,
                      "The web view's process %d gave no answer in the %.1f s since it was asked for its page, the "
                      "longest wait, busy or not; it is ended",
                      static_cast<int>(pid.load()), std::chrono::duration<double>(waited).count());
    } else {
        const std::optional<double> cpuS = Platform::process_cpu_seconds(pid);
        if (!cpuS) return;  // not read: no word on its CPU time, and its end is the watch's to see
        if (*cpuS != startCpuS) {
            startCpuS = *cpuS;
            startCpuSince = now;
        }
        const auto idle = now - std::max(startCpuSince, waitingSince);
        const auto bound = kStartBounds[std::min(startHangs, std::size(kStartBounds) - 1)];
        if (waited < bound || idle < kStartIdle) return;
        MIRN_SDK_WARN(options.logTarget,
                      "The web view's process %d gave no answer in the %.1f s since it was asked for its page and "
                      "has used no CPU time for %.1f s; it is ended",
                      static_cast<int>(pid.load()), std::chrono::duration<double>(waited).count(),
                      std::chrono::duration<double>(idle).count());
    }
    answeredSinceStart = true;  // once: its end is the watch's to see
    ++startHangs;
    kill(pid, SIGKILL);
}

std::chrono::milliseconds ChildLink::Impl::nextRestartDelay() {
    if (std::chrono::steady_clock::now() - childStarted >= kGoodRun) restartStep = 0;
    const auto delay = kRestartDelays[restartStep];
    restartStep = std::min(restartStep + 1, std::size(kRestartDelays) - 1);
    return delay;
}

void ChildLink::Impl::childEnded(int status) {
    const auto delay = nextRestartDelay();
    const std::string how = end_text(status);
    MIRN_SDK_WARN(options.logTarget, "The web view's process %d ended (%s); it is started again in %.1f s",
                  static_cast<int>(pid.load()), how.c_str(), std::chrono::duration<double>(delay).count());
    {
        std::lock_guard<std::mutex> lock(endMutex);
        lastEnd = how;
    }
    restarting.store(true);
    // Its connection ends with it (nothing else holds the socket); the next child gets the set,
    // the address and the focus again when it connects.
    if (current != nullptr) {
        asio::error_code ignored;
        current->close(ignored);
    }
    startAfter(delay);
}

void ChildLink::Impl::startAfter(std::chrono::milliseconds delay) {
    childWatch.expires_after(delay);
    childWatch.async_wait([this](const asio::error_code& ec) {
        if (ec || stopping.load()) return;
        std::string error;
        if (!spawnChild(&error)) {
            childStarted = std::chrono::steady_clock::now();
            const auto next = nextRestartDelay();
            MIRN_SDK_ERROR(options.logTarget, "Failed to start the web view's process again (%s); next try in %.1f s",
                           error.c_str(), std::chrono::duration<double>(next).count());
            startAfter(next);
            return;
        }
        restarts.fetch_add(1);
        MIRN_SDK_INFO(options.logTarget, "Web view process %d started again on link port %u",
                      static_cast<int>(pid.load()), static_cast<unsigned>(port));
        watchChild();
    });
}

void ChildLink::Impl::endChild() {
    if (pid <= 0 || reaped.load()) return;
    const auto deadline = std::chrono::steady_clock::now() + kChildGrace;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid.load() || (r < 0 && errno == ECHILD)) {
            reaped = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    MIRN_SDK_WARN(options.logTarget, "The web view's process %d did not end within 2 s of Quit; it is killed",
                  static_cast<int>(pid.load()));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    reaped = true;
}

ChildLink::ChildLink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<ChildLink> ChildLink::New::start(const Options& options, std::string* error) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    if (!listen_loopback(impl->acceptor, error)) return nullptr;
    Impl* owner = impl.get();
    PageScriptService::Options scriptOptions;
    scriptOptions.trustedOrigins = parse_origins(options.trustedOrigins);
    scriptOptions.logTarget = options.logTarget;
    // Pages connect through the browser engine's processes, which the child started.
    scriptOptions.acceptPeer = [owner](uint16_t peerPort) {
        return connection_is_from_process_tree(owner->pid.load(), owner->pageScript->port(), peerPort);
    };
    impl->pageScript = PageScriptService::New::start(std::move(scriptOptions), error);
    if (!impl->pageScript) return nullptr;
    impl->port = impl->acceptor.local_endpoint().port();
    if (!impl->spawnChild(error)) return nullptr;
    Impl* raw = impl.get();
    asio::co_spawn(raw->io, raw->acceptLoop(), asio::detached);
    asio::post(raw->io, [raw] { raw->watchChild(); });
    raw->worker = std::thread([raw] {
        auto work = asio::make_work_guard(raw->io);
        raw->io.run();
    });
    return std::unique_ptr<ChildLink>(new ChildLink(std::move(impl)));
}

ChildLink::~ChildLink() { stop(); }

void ChildLink::send(WebviewCommand command) {
    if (impl_->stopping.load()) return;
    impl_->enqueue(std::move(command));
}

std::vector<WebviewReply> ChildLink::takeReplies() {
    std::lock_guard<std::mutex> lock(impl_->repliesMutex);
    std::vector<WebviewReply> out(std::make_move_iterator(impl_->replies.begin()),
                                  std::make_move_iterator(impl_->replies.end()));
    impl_->replies.clear();
    return out;
}

pid_t ChildLink::childPid() const { return impl_->pid; }
PageScriptService& ChildLink::pageScript() { return *impl_->pageScript; }
uint16_t ChildLink::linkPort() const { return impl_->port; }
bool ChildLink::connected() const { return impl_->isConnected.load(); }

ChildLink::Status ChildLink::status() const {
    Status out;
    out.connected = impl_->isConnected.load();
    out.restarting = impl_->restarting.load();
    out.restarts = impl_->restarts.load();
    std::lock_guard<std::mutex> lock(impl_->endMutex);
    out.lastEnd = impl_->lastEnd;
    return out;
}
uint32_t ChildLink::refusedConnections() const { return impl_->refused.load(); }

void ChildLink::stop() {
    if (!impl_ || impl_->stopping.exchange(true)) return;
    Impl* impl = impl_.get();
    // Quit goes out ahead of anything still queued; the writer sends it while the child lives.
    {
        std::lock_guard<std::mutex> lock(impl->commandsMutex);
        impl->commands.clear();
        impl->commands.push_back(Quit{});
    }
    asio::post(impl->io, [impl] { impl->commandReady.cancel(); });
    impl->endChild();
    asio::post(impl->io, [impl] { impl->io.stop(); });
    if (impl->worker.joinable()) impl->worker.join();
    impl->pageScript.reset();  // its peer check reads this link's state
}

std::string image_folder_of(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    // The folder of the image's own file: the station's folder holds a link to it.
    std::string path = info.dli_fname;
    if (char* real = realpath(info.dli_fname, nullptr)) {
        path = real;
        std::free(real);
    }
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace Mirn::Webview
