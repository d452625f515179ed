// The station's end of a web view without the station: its frame set in shared memory, the
// link that starts the real webview_child and takes only that child's connection, the frames
// it reads back, its stop (Quit, reaped), the peer check on the kernel's socket table, and the
// choice of input that goes to the page.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/test_support.h"

#include "plugins/webview/ipc_message/shared_frames.h"
#include "plugins/webview/plugin/child_link.h"
#include "plugins/webview/plugin/host_frame_set.h"
#include "plugins/webview/plugin/input_forwarding.h"
#include "plugins/webview/plugin/peer_check.h"

extern char** environ;

namespace Mirn::Webview {
namespace {

using namespace std::chrono_literals;


bool shm_exists(const std::string& setupName) { return std::filesystem::exists("/dev/shm/" + setupName); }

TEST(WebviewHostFrameSet, ObjectsMadeForTheChildAndRemovedAfter) {
    std::string error;
    std::unique_ptr<HostFrameSet> set = HostFrameSet::New::create(640, 360, &error);
    ASSERT_TRUE(set) << error;
    const Webview::Setup s = set->setup();
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 360);
    for (const std::string& name : {s.image_a, s.image_b, s.image_lock_a, s.image_lock_b, s.image_update_counter}) {
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_TRUE(shm_exists(name)) << name;
        const auto status = std::filesystem::status("/dev/shm/" + name);
        EXPECT_EQ(status.permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) << name;
    }
    EXPECT_EQ(std::filesystem::file_size("/dev/shm/" + s.image_a), 640u * 360u * 4u);
    EXPECT_EQ(set->counter(), 0u);
    std::vector<uint8_t> pixels;
    EXPECT_FALSE(set->takeNewest(pixels)) << "nothing written yet";
    set.reset();
    for (const std::string& name : {s.image_a, s.image_b, s.image_lock_a, s.image_lock_b, s.image_update_counter}) {
        EXPECT_FALSE(shm_exists(name)) << name;
    }
    EXPECT_FALSE(HostFrameSet::New::create(0, 10, &error));
}

// A stand-in station (mirn_webview_frame_set_holder) with `count` frame sets, that then waits or
// crashes; its pid and the names of its sets' counter objects once it made them.
struct Holder {
    pid_t pid = -1;
    std::vector<std::string> counters;
};
Holder start_holder(int count, const char* then) {
    Holder holder;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return holder;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string sets = std::to_string(count);
    char* argv[] = {const_cast<char*>(MIRN_WEBVIEW_FRAME_SET_HOLDER), const_cast<char*>(sets.c_str()),
                    const_cast<char*>(then), nullptr};
    if (posix_spawn(&holder.pid, argv[0], &actions, nullptr, argv, environ) != 0) holder.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; text.find("ready\n") == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        if (text.compare(at, end - at, "ready") != 0) holder.counters.push_back(text.substr(at, end - at));
    }
    return holder;
}

// Every object in /dev/shm of the sets whose names start with `base` ("mirn_webview_PID_"), and
// the mutex objects their lock objects name.
std::vector<std::string> objects_of(const std::string& base, const std::vector<std::string>& mutexes = {}) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(base) || std::find(mutexes.begin(), mutexes.end(), name) != mutexes.end()) out.push_back(name);
    }
    return out;
}

// The mutex objects the lock objects of the sets of `counters` name.
std::vector<std::string> mutexes_of(const std::vector<std::string>& counters) {
    std::vector<std::string> out;
    for (const std::string& counter : counters) {
        const std::string base = counter.substr(0, counter.size() - std::string("_counter").size());
        for (const char* lock : {"_lock_a", "_lock_b"}) {
            const std::string bytes = TestUtil::read_text("/dev/shm/" + base + lock);
            if (bytes.size() < 4) continue;
            uint32_t n = 0;
            for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
            out.push_back(lock_mutex_name(n).substr(1));
        }
    }
    return out;
}

// A station with two web views that is killed, and one that crashes, leave their sets' objects in
// /dev/shm (only the sets' own end removes them); the next station's first set removes them all,
// and keeps those of a station that runs.
TEST(WebviewHostFrameSet, ObjectsOfAKilledOrCrashedStationAreRemovedByTheNextAndThoseOfARunningOneKept) {
    // Each one's first set removes what ended before it: the one that crashes comes last.
    Holder running = start_holder(2, "wait");
    ASSERT_EQ(running.counters.size(), 2u);
    Holder killed = start_holder(2, "wait");
    ASSERT_EQ(killed.counters.size(), 2u);
    const auto base = [](const Holder& h) { return "mirn_webview_" + std::to_string(h.pid) + "_"; };
    const std::vector<std::string> killedMutexes = mutexes_of(killed.counters);
    const std::vector<std::string> runningMutexes = mutexes_of(running.counters);
    EXPECT_EQ(objects_of(base(killed), killedMutexes).size(), 14u) << "5 objects and 2 mutexes a set";
    Holder crashed = start_holder(2, "crash");
    ASSERT_EQ(crashed.counters.size(), 2u);
    // Read while it crashes; another process's first set may remove them from here on (the
    // tests share /dev/shm), which changes nothing below.
    const std::vector<std::string> crashedMutexes = mutexes_of(crashed.counters);
    ASSERT_EQ(kill(killed.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(killed.pid, &status, 0), killed.pid);
    ASSERT_EQ(waitpid(crashed.pid, &status, 0), crashed.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    EXPECT_EQ(objects_of(base(running), runningMutexes).size(), 14u);

    // The next station's first set.
    Holder next = start_holder(1, "wait");
    ASSERT_EQ(next.counters.size(), 1u);
    EXPECT_EQ(objects_of(base(killed), killedMutexes), std::vector<std::string>{});
    EXPECT_EQ(objects_of(base(crashed), crashedMutexes), std::vector<std::string>{});
    EXPECT_EQ(objects_of(base(running), runningMutexes).size(), 14u) << "a running station's sets are its own";
    std::string error;
    std::unique_ptr<HostFrameSet> own = HostFrameSet::New::create(64, 32, &error);
    ASSERT_TRUE(own) << error;
    remove_frame_sets_of_ended_stations();  // the running stations' and this one's are kept
    EXPECT_EQ(objects_of(base(running), runningMutexes).size(), 14u);
    EXPECT_EQ(objects_of(base(next), mutexes_of(next.counters)).size(), 7u);

    const std::vector<std::string> nextMutexes = mutexes_of(next.counters);
    for (const Holder& ended : {running, next}) {
        kill(ended.pid, SIGKILL);
        waitpid(ended.pid, &status, 0);
    }
    remove_frame_sets_of_ended_stations();
    EXPECT_EQ(objects_of(base(running), runningMutexes), std::vector<std::string>{});
    EXPECT_EQ(objects_of(base(next), nextMutexes), std::vector<std::string>{});
    EXPECT_TRUE(shm_exists(own->setup().image_a)) << "this station's own set stays";
}

// The frame that sent the page a press waits for the child's answer: until the counter moves,
// and no longer than its bound when the page does not change.
TEST(WebviewHostFrameSet, WaitForNewEndsWithTheChildsNextFrameOrAtItsBound) {
    std::string error;
    std::unique_ptr<HostFrameSet> set = HostFrameSet::New::create(8, 4, &error);
    ASSERT_TRUE(set) << error;
    const int fd = shm_open(("/" + set->setup().image_update_counter).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    void* mapped = mmap(nullptr, kCounterObjectBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    std::atomic_ref<uint64_t> counter(*static_cast<uint64_t*>(mapped));

    auto timed = [&](std::chrono::microseconds limit) {
        const auto start = std::chrono::steady_clock::now();
        const bool fresh = set->waitForNew(limit);
        return std::make_pair(fresh, std::chrono::steady_clock::now() - start);
    };
    const auto [none, waited] = timed(30ms);
    EXPECT_FALSE(none);
    EXPECT_GE(waited, 30ms);

    std::thread child([&] {
        std::this_thread::sleep_for(40ms);  // the frame comes while the wait waits
        counter.fetch_add(1);  // the child's next frame, in image B
    });
    const auto [fresh, until] = timed(20s);
    child.join();
    EXPECT_TRUE(fresh);
    EXPECT_LT(until, 5s);

    std::vector<uint8_t> pixels;
    EXPECT_TRUE(set->takeNewest(pixels));
    EXPECT_FALSE(timed(10ms).first) << "the frame taken is no longer new";
    munmap(mapped, kCounterObjectBytes);
}

// A link that starts `childPath` (the real child with its stand-in engine, whose frames are its
// colour bars, unless a test puts another program in its place).
std::unique_ptr<ChildLink> start_link(const std::string& childPath, std::string* error) {
    setenv("MIRN_WEBVIEW_ENGINE", "stand-in", 1);
    ChildLink::Options options;
    options.childPath = childPath;
    options.version = "test 2.0";
    options.logTarget = "webview test";
    return ChildLink::New::start(options, error);
}

class WebviewChildLinkOfTheStation : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        link_ = start_link(MIRN_WEBVIEW_CHILD, &error);
        ASSERT_TRUE(link_) << error;
        ASSERT_TRUE(TestUtil::wait_for([&] { return link_->connected(); }, 20));
    }
    // A frame set of 80 x 40 and `address` for the child, and its first frame into `pixels`;
    // whether it came.
    bool showPage(const std::string& address, std::unique_ptr<HostFrameSet>& frames, std::vector<uint8_t>& pixels) {
        std::string error;
        frames = HostFrameSet::New::create(80, 40, &error);
        if (!frames) {
            ADD_FAILURE() << error;
            return false;
        }
        link_->send(Navigate{address});
        link_->send(frames->setup());
        return TestUtil::wait_for([&] { return frames->takeNewest(pixels); }, 20);
    }
    std::unique_ptr<ChildLink> link_;
};

TEST_F(WebviewChildLinkOfTheStation, FramesOfTheChildArriveAndStopReapsIt) {
    std::unique_ptr<HostFrameSet> frames;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(showPage("https://example.org/", frames, pixels));
    ASSERT_EQ(pixels.size(), 80u * 40u * 4u);
    // Rows bottom-up: the first row is the page's bottom row, whose first bar is black; the last
    // row is its top, whose first bar is white.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
    const size_t top = 39u * 80u * 4u;
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + top, pixels.begin() + top + 4),
              (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_FALSE(frames->takeNewest(pixels)) << "no new frame";
    // The page's console lines come back as replies.
    bool loaded = false;
    ASSERT_TRUE(TestUtil::wait_for(
        [&] {
            for (const WebviewReply& r : link_->takeReplies()) {
                if (const Log* l = std::get_if<Log>(&r)) loaded = loaded || l->source == "https://example.org/";
            }
            return loaded;
        },
        20));

    const pid_t child = link_->childPid();
    ASSERT_TRUE(std::filesystem::exists("/proc/" + std::to_string(child)));
    const auto before = std::chrono::steady_clock::now();
    link_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s) << "the child took the Quit";
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child))) << "reaped";
}

// A child killed, then one that ends at once again: each is seen, started again on the same
// link after a wait that grows, and the new one gets the frame set, the address and the focus
// of the old one and paints into the same frames.
TEST_F(WebviewChildLinkOfTheStation, AChildThatEndsIsStartedAgainWithItsSetAndAddressWithinFiveSeconds) {
    std::string error;
    std::unique_ptr<HostFrameSet> frames = HostFrameSet::New::create(80, 40, &error);
    ASSERT_TRUE(frames) << error;
    link_->send(Navigate{"https://example.org/first"});
    link_->send(frames->setup());
    link_->send(Focused{true});
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(TestUtil::wait_for([&] { return frames->takeNewest(pixels); }, 20));
    EXPECT_FALSE(link_->status().restarting);

    std::vector<double> recoveries;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const pid_t first = link_->childPid();
        const uint64_t counter = frames->counter();
        ASSERT_EQ(kill(first, SIGKILL), 0);
        const auto killed = std::chrono::steady_clock::now();
        // The end is seen: the link says it starts the next child, or it has started it already.
        // The first start again has no wait, so on a busy machine the next child may be up and
        // connected between two looks, and "restarting" is never seen true.
        ChildLink::Status seen;
        ASSERT_TRUE(TestUtil::wait_for(
            [&] {
                seen = link_->status();
                return seen.restarting || seen.restarts > static_cast<uint32_t>(round);
            },
            5))
            << "the end is seen";
        if (seen.restarting) {
            EXPECT_FALSE(seen.connected);
        }
        EXPECT_EQ(link_->status().lastEnd, "killed by signal 9");
        // The next child: connected on the same port, given the set and the address again (its
        // stand-in engine logs the address it was created with), painting into the same frames.
        ASSERT_TRUE(TestUtil::wait_for([&] { return link_->connected() && frames->counter() > counter; }, 10));
        recoveries.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count());
        EXPECT_NE(link_->childPid(), first);
        EXPECT_FALSE(link_->status().restarting);
        EXPECT_EQ(link_->status().restarts, static_cast<uint32_t>(round + 1));
        bool created = false;
        ASSERT_TRUE(TestUtil::wait_for(
            [&] {
                for (const WebviewReply& r : link_->takeReplies()) {
                    if (const Log* l = std::get_if<Log>(&r)) {
                        created = created || l->message == "Stand-in engine: created with \"https://example.org/first\"";
                    }
                }
                return created;
            },
            10));
        EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(first))) << "the old one is reaped";
    }
    // Reported and back within 5 s each, the second after a longer wait than the first.
    EXPECT_LT(recoveries[0], 5.0);
    EXPECT_LT(recoveries[1], 5.0);
    EXPECT_GT(recoveries[1], 0.5) << "the second start waited half a second";
}

// A view that is never drawn (saved hidden) asks its child for nothing: the child only waits, with
// no CPU time, and is no hang; asked for its page later, it shows it.
TEST_F(WebviewChildLinkOfTheStation, AChildAskedForNothingIsLeftAloneAndShowsItsPageWhenAsked) {
    const pid_t child = link_->childPid();
    // Past the first start bound and its idle time, where a child waiting for its answer is ended.
    for (const auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
        ASSERT_EQ(link_->childPid(), child);
        ASSERT_EQ(link_->status().restarts, 0u) << link_->status().lastEnd;
        std::this_thread::sleep_for(200ms);
    }
    std::unique_ptr<HostFrameSet> frames;
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(showPage("https://example.org/", frames, pixels));
    EXPECT_EQ(link_->childPid(), child);
}

// A first child that spins before its browser loop runs (CPU time all along, no answer) is ended
// by the longest start bound, and the next one shows the page.
TEST(WebviewChildLinkAtItsStart, AChildThatSpinsAtItsStartIsEndedByTheLongestBoundAndTheNextShowsThePage) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "spinning_child";
    std::filesystem::create_directories(folder);
    const std::string script = (folder / "webview_child").string();
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nif mkdir '" << (folder / "spun").string() << "' 2>/dev/null; then while :; do :; done; fi\n"
            << "exec '" << MIRN_WEBVIEW_CHILD << "' \"$@\"\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::string error;
    std::unique_ptr<ChildLink> link = start_link(script, &error);
    ASSERT_TRUE(link) << error;
    std::unique_ptr<HostFrameSet> frames = HostFrameSet::New::create(80, 40, &error);
    ASSERT_TRUE(frames) << error;
    link->send(frames->setup());
    const pid_t first = link->childPid();
    ASSERT_TRUE(TestUtil::wait_for([&] { return link->status().restarts > 0; }, 90)) << "the spinning child stays";
    EXPECT_EQ(link->status().lastEnd, "killed by signal 9");
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(first))) << "reaped";
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(TestUtil::wait_for([&] { return frames->takeNewest(pixels); }, 30));
    link->stop();
    std::filesystem::remove_all(folder);
}

TEST_F(WebviewChildLinkOfTheStation, AConnectionFromAnotherProcessIsRefused) {
    const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(link_->linkPort());
    ASSERT_EQ(connect(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    pollfd p{other, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char byte = 0;
    EXPECT_EQ(recv(other, &byte, 1, 0), 0);
    close(other);
    EXPECT_EQ(link_->refusedConnections(), 1u);
    EXPECT_TRUE(link_->connected()) << "the child's own connection stays";
}

TEST(WebviewPeerCheck, TheKernelsTableNamesTheSocketsProcess) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    const uint16_t port = ntohs(a.sin_port);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    sockaddr_in peer{};
    n = sizeof peer;
    const int accepted = accept(listener, reinterpret_cast<sockaddr*>(&peer), &n);
    ASSERT_GE(accepted, 0);
    const uint16_t peerPort = ntohs(peer.sin_port);
    EXPECT_TRUE(connection_is_from(getpid(), port, peerPort));
    EXPECT_FALSE(connection_is_from(getppid(), port, peerPort));
    EXPECT_FALSE(connection_is_from(getpid(), port, static_cast<uint16_t>(peerPort + 1)));
    // The client's socket is the one found, not the accepted one.
    const std::optional<uint64_t> inode = tcp_socket_inode(peerPort, port);
    ASSERT_TRUE(inode);
    char target[64] = {};
    ASSERT_GT(readlink(("/proc/self/fd/" + std::to_string(client)).c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), "socket:[" + std::to_string(*inode) + "]");
    close(accepted), close(client), close(listener);
}

TEST(WebviewInputForwarding, PointerButtonsAndKeysGoWhereThePageIs) {
    InputForwarder f;
    using E = WindowEvent;
    // Outside the 100 x 50 page: nothing but the first focus report (not focused).
    ForwardedInput in = f.frame(100, 50, -5, 10, {E::mouseButtonEvent(0, 1, 0), E::keyEvent(65, 38, 1, 0)});
    EXPECT_EQ(in.focus, std::optional<bool>(false));
    EXPECT_FALSE(in.pointer);
    EXPECT_TRUE(in.events.empty());
    f.frame(100, 50, -5, 10, {E::mouseButtonEvent(0, 0, 0)});
    // Over the page: the position, a press gives focus, keys and characters follow.
    in = f.frame(100, 50, 10.7f, 20.2f, {E::mouseButtonEvent(0, 1, 2), E::keyEvent(65, 38, 1, 1), E::charEvent(97),
                                         E::scrollEvent(0, -1), E::windowFocusEvent(true)});
    EXPECT_EQ(in.focus, std::optional<bool>(true));
    EXPECT_EQ(in.pointer, std::optional<MouseState>(MouseState{10, 20}));
    EXPECT_EQ(in.events, (std::vector<WebviewEvent>{MouseButtonEvent{0, 1, 2}, KeyEvent{65, 38, 1, 1}, CharEvent{97},
                                                    ScrollEvent{0, -1}}));
    // Dragged out of the page with the button held: positions and the release still go.
    in = f.frame(100, 50, 150, 20, {E::mouseButtonEvent(0, 0, 0)});
    EXPECT_EQ(in.pointer, std::optional<MouseState>(MouseState{150, 20}));
    EXPECT_EQ(in.events, (std::vector<WebviewEvent>{MouseButtonEvent{0, 0, 0}}));
    EXPECT_FALSE(in.focus);
    // Still focused: keys go while the pointer is elsewhere; a press elsewhere takes the focus.
    in = f.frame(100, 50, 150, 20, {E::keyEvent(66, 48, 1, 0)});
    EXPECT_FALSE(in.pointer);
    EXPECT_EQ(in.events, (std::vector<WebviewEvent>{KeyEvent{66, 48, 1, 0}}));
    in = f.frame(100, 50, 150, 20, {E::mouseButtonEvent(1, 1, 0), E::keyEvent(67, 46, 1, 0)});
    EXPECT_EQ(in.focus, std::optional<bool>(false));
    EXPECT_TRUE(in.events.empty());
}

}  // namespace
}  // namespace Mirn::Webview
