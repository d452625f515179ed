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
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/test_support.h"

#include "plugins/webview/ipc_message/shared_frames.h"
#include "plugins/webview/plugin/child_link.h"
#include "plugins/webview/plugin/host_frame_set.h"
#include "plugins/webview/plugin/input_forwarding.h"
#include "plugins/webview/plugin/peer_check.h"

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

class WebviewChildLinkOfTheStation : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MIRN_WEBVIEW_ENGINE", "stand-in", 1);  // the frames checked are its colour bars
        std::string error;
        ChildLink::Options options;
        options.childPath = MIRN_WEBVIEW_CHILD;
        options.version = "test 2.0";
        options.logTarget = "webview test";
        link_ = ChildLink::New::start(options, &error);
        ASSERT_TRUE(link_) << error;
        ASSERT_TRUE(TestUtil::wait_for([&] { return link_->connected(); }, 20));
    }
    std::unique_ptr<ChildLink> link_;
};

TEST_F(WebviewChildLinkOfTheStation, FramesOfTheChildArriveAndStopReapsIt) {
    std::string error;
    std::unique_ptr<HostFrameSet> frames = HostFrameSet::New::create(80, 40, &error);
    ASSERT_TRUE(frames) << error;
    link_->send(Navigate{"https://example.org/"});
    link_->send(frames->setup());
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(TestUtil::wait_for([&] { return frames->takeNewest(pixels); }, 20));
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
        ASSERT_TRUE(TestUtil::wait_for([&] { return link_->status().restarting; }, 5)) << "the end is seen";
        EXPECT_FALSE(link_->connected());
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
