// The boundary file watcher on real files in a temp folder: what is reported, under which text,
// and the bound of its change queue. Waits for conditions (inotify is asynchronous); a marker
// file written last tells that every earlier event has been seen, since inotify keeps order.

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "mirn_rs/file_watcher.h"
#include "support/test_support.h"

namespace mirn_rs::file_watcher {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void collect(const char* path, void* user) { static_cast<std::set<std::string>*>(user)->insert(path); }

class BoundaryWatcher : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = Mirn::TestUtil::make_temp_dir("boundary_watch");
        marker_ = dir_ + "/marker";
        Mirn::TestUtil::write_text(marker_, "0");
        watcher_ = create();
        ASSERT_NE(watcher_, nullptr);
        ASSERT_TRUE(watch(watcher_, marker_.c_str()));
    }
    void TearDown() override { destroy(watcher_); }

    // Touches the marker and polls until it is reported; everything reported up to then, the
    // marker left out.
    std::set<std::string> settle() {
        // Renamed into place: the marker's one event, so none of it is left for a later poll.
        Mirn::TestUtil::write_text(dir_ + "/marker.tmp", "m");
        EXPECT_EQ(std::rename((dir_ + "/marker.tmp").c_str(), marker_.c_str()), 0);
        std::set<std::string> seen;
        auto until = Clock::now() + 20s;
        while (seen.count(marker_) == 0 && Clock::now() < until) {
            std::set<std::string> once;
            poll(watcher_, &collect, &once);
            seen.insert(once.begin(), once.end());
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(seen.count(marker_), 1u) << "the marker was never reported";
        seen.erase(marker_);
        return seen;
    }

    std::string dir_, marker_;
    Watcher* watcher_ = nullptr;
};

TEST_F(BoundaryWatcher, RenameOverIsReportedAndDeleteIsNot) {
    const std::string conf = dir_ + "/a.conf";
    Mirn::TestUtil::write_text(conf, "one");
    ASSERT_TRUE(watch(watcher_, conf.c_str()));
    settle();

    Mirn::TestUtil::write_text(dir_ + "/a.conf.tmp", "two");
    ASSERT_EQ(std::rename((dir_ + "/a.conf.tmp").c_str(), conf.c_str()), 0);
    EXPECT_EQ(settle(), std::set<std::string>{conf});

    ASSERT_EQ(std::remove(conf.c_str()), 0);
    EXPECT_EQ(settle(), std::set<std::string>{});

    // Created again under the watched name: reported.
    Mirn::TestUtil::write_text(conf, "three");
    EXPECT_EQ(settle(), std::set<std::string>{conf});
}

TEST_F(BoundaryWatcher, ChangesBetweenPollsReportEachFileOnce) {
    const std::string a = dir_ + "/a.conf", b = dir_ + "/b.conf", other = dir_ + "/other.conf";
    for (const std::string& p : {a, b, other}) Mirn::TestUtil::write_text(p, "x");
    ASSERT_TRUE(watch(watcher_, a.c_str()));
    ASSERT_TRUE(watch(watcher_, b.c_str()));
    settle();
    Mirn::TestUtil::write_text(a, "1");
    Mirn::TestUtil::write_text(a, "2");
    Mirn::TestUtil::write_text(b, "1");
    Mirn::TestUtil::write_text(other, "1");  // not watched: not reported
    Mirn::TestUtil::write_text(marker_, "last");
    // One poll once the queue has stopped growing; the marker in it shows every earlier event
    // was queued before.
    size_t queued = 0;
    for (auto until = Clock::now() + 20s; Clock::now() < until;) {
        std::this_thread::sleep_for(300ms);
        size_t now = counters(watcher_).queued;
        if (now == queued && now != 0) break;
        queued = now;
    }
    std::vector<std::string> calls;
    poll(watcher_, [](const char* path, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(path); }, &calls);
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{a, b, marker_}));
}

TEST_F(BoundaryWatcher, ReportsTheFirstRegisteredTextOfAFile) {
    ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0755), 0);
    const std::string conf = dir_ + "/c.conf";
    Mirn::TestUtil::write_text(conf, "x");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    const std::string relative = "./sub/../c.conf";
    EXPECT_TRUE(watch(watcher_, relative.c_str()));
    EXPECT_TRUE(watch(watcher_, conf.c_str()));  // the same file: no second registration
    EXPECT_TRUE(watch(watcher_, "sub/../c.conf"));
    // A later change of working folder leaves the registration as it was.
    ASSERT_EQ(::chdir("/"), 0);
    Mirn::TestUtil::write_text(conf, "y");
    EXPECT_EQ(settle(), std::set<std::string>{relative});

    // Unwatched under another text that names the same file.
    unwatch(watcher_, conf.c_str());
    Mirn::TestUtil::write_text(conf, "z");
    EXPECT_EQ(settle(), std::set<std::string>{});
    ASSERT_EQ(::chdir(cwd), 0);
}

TEST_F(BoundaryWatcher, FoldersAreWatchedWhileTheyHoldAWatchedFile) {
    const std::string sub = dir_ + "/two";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const std::string a = sub + "/a", b = sub + "/b";
    Mirn::TestUtil::write_text(a, "x");
    Mirn::TestUtil::write_text(b, "x");
    EXPECT_EQ(counters(watcher_).folders, 1u);
    ASSERT_TRUE(watch(watcher_, a.c_str()));
    ASSERT_TRUE(watch(watcher_, b.c_str()));
    EXPECT_EQ(counters(watcher_).folders, 2u);
    unwatch(watcher_, (dir_ + "/never").c_str());  // never watched: nothing changes
    unwatch(watcher_, a.c_str());
    EXPECT_EQ(counters(watcher_).folders, 2u);
    Mirn::TestUtil::write_text(a, "1");
    Mirn::TestUtil::write_text(b, "1");
    EXPECT_EQ(settle(), std::set<std::string>{b});
    unwatch(watcher_, b.c_str());
    EXPECT_EQ(counters(watcher_).folders, 1u);

    EXPECT_FALSE(watch(nullptr, a.c_str()));
    EXPECT_FALSE(watch(watcher_, nullptr));
    EXPECT_FALSE(watch(watcher_, (dir_ + "/no/such/folder/file").c_str()));
    EXPECT_EQ(counters(watcher_).folders, 1u);
    unwatch(nullptr, a.c_str());
    poll(nullptr, &collect, nullptr);
    destroy(nullptr);
}

TEST_F(BoundaryWatcher, ATextThatIsNotUtf8IsReportedWithReplacementCharacters) {
    const std::string raw = dir_ + "/bad\xff.conf";
    Mirn::TestUtil::write_text(raw, "x");
    ASSERT_TRUE(watch(watcher_, raw.c_str()));
    Mirn::TestUtil::write_text(raw, "y");
    EXPECT_EQ(settle(), std::set<std::string>{dir_ + "/bad\xef\xbf\xbd.conf"});
}

TEST_F(BoundaryWatcher, AtMost4096ChangesWaitAndLaterOnesAreLost) {
    const std::string busy = dir_ + "/busy", late = dir_ + "/late";
    Mirn::TestUtil::write_text(busy, "x");
    Mirn::TestUtil::write_text(late, "x");
    ASSERT_TRUE(watch(watcher_, busy.c_str()));
    ASSERT_TRUE(watch(watcher_, late.c_str()));
    settle();
    // Each write is a modify and a close-write: distinct events the system does not merge.
    auto until = Clock::now() + 60s;
    while (counters(watcher_).queued < kMaxQueuedChanges && Clock::now() < until) Mirn::TestUtil::write_text(busy, "y");
    ASSERT_EQ(counters(watcher_).queued, kMaxQueuedChanges);
    // Let the writes still in flight arrive (each is dropped), until none has come for a while.
    auto drops_settled = [&] {
        uint64_t last = counters(watcher_).dropped;
        for (;;) {
            std::this_thread::sleep_for(300ms);
            uint64_t now = counters(watcher_).dropped;
            if (now == last) return now;
            last = now;
        }
    };
    uint64_t before = drops_settled();
    // Then one change of another file: lost, with every event that write makes.
    Mirn::TestUtil::write_text(late, "y");
    until = Clock::now() + 20s;
    while (counters(watcher_).dropped == before && Clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_GT(drops_settled(), before);
    EXPECT_EQ(counters(watcher_).queued, kMaxQueuedChanges);
    std::set<std::string> got;
    poll(watcher_, &collect, &got);
    EXPECT_EQ(got, std::set<std::string>{busy});
    EXPECT_EQ(counters(watcher_).queued, 0u);
    // After the poll changes are kept again.
    Mirn::TestUtil::write_text(late, "z");
    EXPECT_EQ(settle(), std::set<std::string>{late});
}

TEST_F(BoundaryWatcher, ASystemQueueOverflowReportsEveryWatchedFileOnce) {
    const std::string sub = dir_ + "/more";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const std::string a = dir_ + "/a.conf", b = sub + "/b.conf";
    Mirn::TestUtil::write_text(a, "x");
    Mirn::TestUtil::write_text(b, "x");
    ASSERT_TRUE(watch(watcher_, a.c_str()));
    ASSERT_TRUE(watch(watcher_, b.c_str()));
    settle();
    std::set<std::string> got;
    poll(watcher_, &collect, &got);
    ASSERT_TRUE(got.empty());

    detail::deliver(watcher_, IN_Q_OVERFLOW, -1, nullptr);
    std::vector<std::string> calls;
    poll(watcher_, [](const char* path, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(path); }, &calls);
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{a, marker_, b}));
}

TEST_F(BoundaryWatcher, OnlyContentChangesOfWatchedNamesAreKept) {
    const std::string a = dir_ + "/a.conf";
    Mirn::TestUtil::write_text(a, "x");
    ASSERT_TRUE(watch(watcher_, a.c_str()));
    settle();
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath(dir_.c_str(), resolved), nullptr);
    const int wd = detail::folder_wd(watcher_, resolved);
    ASSERT_GE(wd, 0);
    struct Case {
        uint32_t mask;
        const char* name;
        bool reported;
    };
    const Case cases[] = {
        {IN_CREATE, "a.conf", true},      {IN_MODIFY, "a.conf", true},       {IN_CLOSE_WRITE, "a.conf", true},
        {IN_MOVED_TO, "a.conf", true},    {IN_MOVED_FROM, "a.conf", true},   {IN_DELETE, "a.conf", false},
        {IN_ATTRIB, "a.conf", false},     {IN_ACCESS, "a.conf", false},      {IN_CLOSE_NOWRITE, "a.conf", false},
        {IN_MODIFY, "other.conf", false}, {IN_DELETE_SELF, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        detail::deliver(watcher_, c.mask, wd, c.name);
        std::set<std::string> got;
        poll(watcher_, &collect, &got);
        EXPECT_EQ(got, c.reported ? std::set<std::string>{a} : std::set<std::string>{});
    }
}

}  // namespace
}  // namespace mirn_rs::file_watcher
