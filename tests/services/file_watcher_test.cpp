// The file watcher on real files: quiet period, registration order, editors' rename-saves.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "services/file_watcher.h"
#include "support/test_support.h"
#include "utils/timer.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;

class Watching : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = TestUtil::make_temp_dir("watch");
        path_ = dir_ + "/a.conf";
        TestUtil::write_text(path_, "one");
        ASSERT_TRUE(watcher_);
    }
    // Updates at frame rate for `seconds`.
    void run(double seconds) {
        Timer t;
        while (t.elapsed() < seconds) {
            watcher_.update();
            std::this_thread::sleep_for(5ms);
        }
    }
    // Updates until `count` callbacks ran: the quiet period is timed from the update that saw the
    // change, so a loaded machine may call later than its 300 ms; 10 s is a bound it keeps.
    bool runUntilCalls(size_t count) {
        return TestUtil::wait_for(
            [&] {
                watcher_.update();
                return calls_.size() >= count;
            },
            10.0);
    }
    FileWatcher watcher_ = FileWatcher::New::create();
    std::string dir_, path_;
    std::vector<int> calls_;
};

TEST_F(Watching, ABurstOfWritesCallsOnceAfterTheQuietPeriod) {
    watcher_.watch(path_, [this] { calls_.push_back(1); });
    run(0.1);
    for (int i = 0; i < 3; ++i) {
        TestUtil::write_text(path_, "write " + std::to_string(i));
        std::this_thread::sleep_for(30ms);
    }
    Timer sinceLast;
    while (calls_.empty() && sinceLast.elapsed() < 5.0) run(0.01);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_GE(sinceLast.elapsedMs(), 250.0);  // not before the file was quiet
    run(0.5);
    EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(Watching, CallbacksOfOnePathRunInRegistrationOrder) {
    watcher_.watch(path_, [this] { calls_.push_back(1); });
    watcher_.watch(path_, [this] { calls_.push_back(2); });
    TestUtil::write_text(path_, "two");
    ASSERT_TRUE(runUntilCalls(2)) << calls_.size() << " callbacks";
    run(0.5);
    EXPECT_EQ(calls_, (std::vector<int>{1, 2}));
}

TEST_F(Watching, AFileSavedByRenameStaysWatched) {
    watcher_.watch(path_, [this] { calls_.push_back(1); });
    for (int round = 1; round <= 2; ++round) {
        const std::string temp = dir_ + "/a.conf.tmp";
        TestUtil::write_text(temp, "saved " + std::to_string(round));
        ASSERT_EQ(std::rename(temp.c_str(), path_.c_str()), 0);
        ASSERT_TRUE(runUntilCalls(static_cast<size_t>(round))) << calls_.size() << " callbacks in round " << round;
        run(0.5);
        EXPECT_EQ(calls_.size(), static_cast<size_t>(round));  // once per save
    }
}

TEST_F(Watching, MissingFilesAndUnwatchedPathsCallNothing) {
    const std::string missing = dir_ + "/later.conf";
    watcher_.watch(missing, [this] { calls_.push_back(1); });
    TestUtil::write_text(missing, "created after watch");
    watcher_.watch(path_, [this] { calls_.push_back(2); });
    watcher_.unwatch(path_);
    TestUtil::write_text(path_, "changed");
    run(0.8);  // past the quiet period: a call would have come
    EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace Mirn
