// The set-up thread: attempts one second apart until a hand-over, a prompt stop at any wait
// (its sockets closed), and two ends in this process that reach verified paths and hand them
// over. The base link is the in-process set-up message carrier; the direct paths are real UDP
// sockets on 127.0.0.1.

#include <dirent.h>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "p2p/setup_thread.h"
#include "p2p_test_peers.h"
#include "p2p/socket_address_text.h"
#include "support/test_support.h"

namespace Mirn::P2p {
namespace {

using Test::LinkPair;

using Test::addr;

int open_descriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// The test's stand-in for a link's direct connection: the punched socket with a receiver.
class TestPath final : public DirectPath {
public:
    TestPath(const HolePunchRecord& record, std::shared_ptr<StopSignal> stop) : connection_(record) {
        connection_.channel.stop = std::move(stop);
    }
    const SetupChannel& channel() const override { return connection_.channel; }
    void keepAnswering() override { answering = true; }
    bool answering = false;

private:
    Test::DirectConnection connection_;
};

struct End {
    std::mutex mutex;
    std::vector<SetupProgress::Phase> phases;
    std::unique_ptr<DirectPath> path;
    SocketAddress local, remote;
    int handOvers = 0;
};

SetupTask task_for(const SetupChannel& base, const std::string& stun, uint8_t keyByte, End& end) {
    SetupTask task;
    task.input.bindIp = addr("127.0.0.1:0");
    task.input.settings.stunServer = stun;
    task.input.ownPublicKey.inner.fill(keyByte);
    task.input.encryptedLink = true;
    task.send = base.send;
    task.inbox = base.inbox;
    task.report = [&end](const SetupProgress& p) {
        std::lock_guard lock(end.mutex);
        end.phases.push_back(p.phase);
    };
    task.connect = [](const HolePunchRecord& record, const std::shared_ptr<StopSignal>& stop) {
        return SetupResult<std::unique_ptr<DirectPath>>(std::make_unique<TestPath>(record, stop));
    };
    task.handOver = [&end](std::unique_ptr<DirectPath> path, const SocketAddress& local, const SocketAddress& remote) {
        std::lock_guard lock(end.mutex);
        ++end.handOvers;
        end.path = std::move(path);
        end.local = local;
        end.remote = remote;
        return true;
    };
    return task;
}

TEST(SetupThread, TwoEndsHandOverVerifiedPaths) {
    auto stun = std::make_unique<P2p::Test::StunTestServer>([](const Stun::Message& request, const SocketAddress& from) {
        return std::vector<std::vector<uint8_t>>{P2p::Test::StunTestServer::success(request.transactionId, from)};
    });
    ASSERT_TRUE(stun->started());
    LinkPair link;
    End a, b;
    auto threadA = spawn_p2p_thread(task_for(link.a, stun->address(), 1, a));
    auto threadB = spawn_p2p_thread(task_for(link.b, stun->address(), 2, b));
    ASSERT_TRUE(threadA && threadB);
    auto handedOver = [](End& e) {
        std::lock_guard lock(e.mutex);
        return e.handOvers > 0;
    };
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while ((!handedOver(a) || !handedOver(b)) && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
    threadA->stop();
    threadB->stop();
    ASSERT_TRUE(handedOver(a) && handedOver(b));
    // One hand-over each: the thread ends after it.
    EXPECT_EQ(a.handOvers, 1);
    EXPECT_EQ(b.handOvers, 1);
    EXPECT_EQ(a.remote, b.local);
    EXPECT_EQ(b.remote, a.local);
    EXPECT_TRUE(static_cast<TestPath&>(*a.path).answering);
    // The status moves on to Verifying before the hand-over.
    EXPECT_EQ(a.phases.front(), SetupProgress::Phase::Querying);
    EXPECT_EQ(a.phases.back(), SetupProgress::Phase::Verifying);
}

TEST(SetupThread, FailedAttemptsRepeatOneSecondApart) {
    // The peer never answers: each attempt fails its 3 s candidate exchange, the next one asks
    // the STUN server again 1 s later.
    auto stun = std::make_unique<P2p::Test::StunTestServer>([](const Stun::Message& request, const SocketAddress& from) {
        return std::vector<std::vector<uint8_t>>{P2p::Test::StunTestServer::success(request.transactionId, from)};
    });
    LinkPair quiet;
    quiet.lossPercent = 100;
    End end;
    auto thread = spawn_p2p_thread(task_for(quiet.a, stun->address(), 1, end));
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(12);
    while (stun->requests().size() < 2 && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
    thread->stop();
    const auto requests = stun->requests();
    ASSERT_GE(requests.size(), 2u);
    const auto gap = requests[1] - requests[0];
    EXPECT_GE(gap, milliseconds(3900));  // the exchange's 3 s and the 1 s pause
    EXPECT_LT(gap, milliseconds(8000));
    EXPECT_EQ(end.handOvers, 0);
}

TEST(SetupThread, AttemptsWaitUntilTheBasePathCarriesMessages) {
    auto stun = std::make_unique<P2p::Test::StunTestServer>([](const Stun::Message&, const SocketAddress&) {
        return std::vector<std::vector<uint8_t>>{};
    });
    LinkPair link;
    End end;
    std::atomic<bool> ready{false};
    SetupTask task = task_for(link.a, stun->address(), 1, end);
    task.baseReady = [&] { return ready.load(); };
    auto thread = spawn_p2p_thread(std::move(task));
    std::this_thread::sleep_for(milliseconds(400));
    EXPECT_TRUE(stun->requests().empty());
    {
        std::lock_guard lock(end.mutex);
        EXPECT_TRUE(end.phases.empty());
    }
    ready = true;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(3);
    while (stun->requests().empty() && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_FALSE(stun->requests().empty());
    // Stopped while it waits for the STUN answer.
    thread->stop();
}

TEST(SetupThread, StopIsPromptAtAnyWaitAndClosesTheSockets) {
    // A STUN server that never answers: the attempt waits for it.
    auto silent = UdpSocket::create(addr("127.0.0.1:0"));
    LinkPair link;
    End end;
    const int before = open_descriptors();
    auto thread = spawn_p2p_thread(task_for(link.a, silent->localAddress()->toString(), 1, end));
    ASSERT_TRUE(thread);
    // Stopped while it queries (the server never answers, so it stays there).
    ASSERT_TRUE(TestUtil::wait_for([&] {
        std::lock_guard lock(end.mutex);
        return !end.phases.empty();
    }, 10.0));
    {
        std::lock_guard lock(end.mutex);
        ASSERT_EQ(end.phases, std::vector<SetupProgress::Phase>{SetupProgress::Phase::Querying});
    }
    const Clock::time_point start = Clock::now();
    thread->stop();
    EXPECT_LT(Clock::now() - start, milliseconds(500));
    // A second stop does nothing; destruction after it neither.
    const Clock::time_point again = Clock::now();
    thread->stop();
    thread.reset();
    EXPECT_LT(Clock::now() - again, milliseconds(50));
    EXPECT_EQ(open_descriptors(), before);  // the query's socket went with the thread
}

}  // namespace
}  // namespace Mirn::P2p
