// The project loader's hand-over of refused requests: a request whose file was refused is handed
// over refused whatever is asked after it (another open, a close), whether its refusal was found
// before the next request or by a read that the next request made moot; what a moot request read
// is never handed over, and a moot read that a file system holds holds nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/assembly/project_loader.h"
#include "generated_settings/project_settings.h"
#include "support/held_file.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;

// What take() handed over, one line each: the path's file name and whether it loaded.
std::string handed(const ProjectLoader::Result& result) {
    const std::string& path = result.request.path;
    return path.substr(path.rfind('/') + 1) + (result.loaded() ? " loaded" : " refused") + " for " + result.request.source;
}

std::string lines(const std::vector<std::string>& taken) {
    std::string out;
    for (const std::string& t : taken) out += "  " + t + "\n";
    return out;
}

class ProjectLoaderRefusals : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = TestUtil::make_temp_dir("project_loader");
        if (dir_.back() != '/') dir_ += '/';
        fifo_ = dir_ + "fifo.tproj";
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        Config::ProjectSettings p;
        next_ = dir_ + "next.tproj";
        ASSERT_TRUE(p.save(next_.c_str(), false));
        earlier_ = dir_ + "earlier.tproj";
        ASSERT_TRUE(p.save(earlier_.c_str(), false));
    }
    void TearDown() override {
        // A reader that waited in its open after all (the fault these tests look for) is let go.
        const int writer = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    // Takes results until `count` were handed over and nothing is busy, at most 10 s.
    static std::vector<std::string> takeAll(ProjectLoader& loader, size_t count) {
        std::vector<std::string> taken;
        TestUtil::wait_for(
            [&] {
                while (std::optional<ProjectLoader::Result> r = loader.take()) taken.push_back(handed(*r));
                return taken.size() >= count && !loader.busy();
            },
            10);
        return taken;
    }
    std::string dir_, fifo_, next_, earlier_;
};

TEST_F(ProjectLoaderRefusals, ARefusedRequestIsHandedOverWhateverIsAskedAfterIt) {
    enum class Then { Open, Close };
    struct Case {
        const char* name;
        std::string first;     // the file of the first request
        bool readFirst;        // its read ended before the next request
        Then then;
        std::vector<std::string> expected;  // in order when the first was read first
    };
    const std::string missing = dir_ + "missing.tproj";
    const std::vector<Case> cases = {
        {"a FIFO found before the next project", fifo_, true, Then::Open,
         {"fifo.tproj refused for plug-in \"Test\"", "next.tproj loaded for the operator"}},
        {"a FIFO made moot before its read ended", fifo_, false, Then::Open,
         {"fifo.tproj refused for plug-in \"Test\"", "next.tproj loaded for the operator"}},
        {"a missing file found before the next project", missing, true, Then::Open,
         {"missing.tproj refused for plug-in \"Test\"", "next.tproj loaded for the operator"}},
        {"a FIFO found before a close", fifo_, true, Then::Close, {"fifo.tproj refused for plug-in \"Test\""}},
        {"a missing file made moot by a close", missing, false, Then::Close, {"missing.tproj refused for plug-in \"Test\""}},
        // What a moot request read is dropped.
        {"a project read before the next one", earlier_, true, Then::Open, {"next.tproj loaded for the operator"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectLoader loader;
        loader.start({c.first, "plug-in \"Test\"", ProjectLoader::Kind::Project});
        if (c.readFirst) {
            ASSERT_TRUE(loader.wait(10s)) << "the first file was never read";
        }
        switch (c.then) {
            case Then::Open: loader.start({next_, "the operator", ProjectLoader::Kind::Project}); break;
            case Then::Close: loader.cancel(); break;
        }
        std::vector<std::string> taken = takeAll(loader, c.expected.size());
        if (!c.readFirst) std::sort(taken.begin(), taken.end());  // which read ends first is the machine's
        EXPECT_EQ(taken, c.expected) << "handed over:\n" << lines(taken);
        EXPECT_FALSE(loader.busy());
    }
}

// A moot read that a stalled file system holds holds neither a refusal asked after it nor the
// project asked after that, nor busy().
TEST_F(ProjectLoaderRefusals, AHeldMootReadHoldsNoRefusalAfterIt) {
    const std::string held = dir_ + "held.tproj";
    ASSERT_TRUE(Config::ProjectSettings().save(held.c_str(), false));
    TestUtil::HeldFile hold(held);
    if (!hold.valid()) GTEST_SKIP() << "no fanotify here (it needs root): the held read is not tried";
    ProjectLoader loader;
    loader.start({held, "plug-in \"Test\"", ProjectLoader::Kind::Project});
    ASSERT_TRUE(TestUtil::wait_for([&] { return hold.held() > 0; }, 10)) << "the file was never read";
    loader.start({fifo_, "plug-in \"Test\"", ProjectLoader::Kind::Project});
    loader.start({next_, "the operator", ProjectLoader::Kind::Project});
    std::vector<std::string> taken = takeAll(loader, 2);
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<std::string>{"fifo.tproj refused for plug-in \"Test\"", "next.tproj loaded for the operator"}))
        << "handed over:\n" << lines(taken);
    EXPECT_FALSE(loader.busy());
    EXPECT_EQ(hold.held(), 1);
    hold.release();
}

}  // namespace
}  // namespace Mirn
