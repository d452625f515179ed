// The display hold against a real X server of the test's own (Xvfb) with a one-second screen
// saver timeout: the saver must stay off while a hold lives and come on once the last is gone.
// Waits are generous and one-sided (the saver may come on late on a loaded machine, never early).

#include "platform/keep_display_awake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/platform.h"
#include "support/private_x_server.h"
#include "support/x_screen_saver.h"

namespace Mirn {
namespace {

using TestUtil::ScreenSaverState;
using namespace std::chrono_literals;

// Points DISPLAY at `display` for the test's lifetime (the hold opens $DISPLAY, as the window does).
class DisplayVariable {
public:
    explicit DisplayVariable(const char* display) : saved_(Platform::env_var("DISPLAY")) {
        if (display) setenv("DISPLAY", display, 1);
        else unsetenv("DISPLAY");
    }
    ~DisplayVariable() {
        if (saved_) setenv("DISPLAY", saved_->c_str(), 1);
        else unsetenv("DISPLAY");
    }

private:
    std::optional<std::string> saved_;
};

class KeepDisplayAwakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (server_.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_TRUE(TestUtil::set_screen_saver_timeout(server_.display(), 1));
    }
    // Longer than the timeout by far: an unheld saver is on by then.
    static void idle() { std::this_thread::sleep_for(2500ms); }

    TestUtil::PrivateXServer server_;
};

TEST_F(KeepDisplayAwakeTest, TheSaverStaysOffWhileHeldAndComesOnAfterTheRelease) {
    DisplayVariable variable(server_.display().c_str());
    {
        KeepDisplayAwake hold;
        ASSERT_TRUE(hold.active());
        idle();
        EXPECT_EQ(TestUtil::screen_saver_state(server_.display()), ScreenSaverState::off);
    }
    EXPECT_EQ(TestUtil::wait_for_screen_saver(server_.display(), ScreenSaverState::on, 20), ScreenSaverState::on)
        << "the release must give the display back to the screen saver";
}

TEST_F(KeepDisplayAwakeTest, EachHoldIsItsOwnTheDisplayStaysAwakeUntilTheLastGoes) {
    DisplayVariable variable(server_.display().c_str());
    auto first = std::make_unique<KeepDisplayAwake>();
    {
        KeepDisplayAwake second;
        ASSERT_TRUE(first->active() && second.active());
    }
    idle();
    EXPECT_EQ(TestUtil::screen_saver_state(server_.display()), ScreenSaverState::off);
    first.reset();
    EXPECT_EQ(TestUtil::wait_for_screen_saver(server_.display(), ScreenSaverState::on, 20), ScreenSaverState::on);
}

TEST(KeepDisplayAwake, WithoutAnXDisplayItIsInactiveAndHarmless) {
    for (const char* display : {static_cast<const char*>(nullptr), ":9999"}) {
        DisplayVariable variable(display);
        KeepDisplayAwake hold;
        EXPECT_FALSE(hold.active()) << (display ? display : "(unset)");
    }
}

}  // namespace
}  // namespace Mirn
