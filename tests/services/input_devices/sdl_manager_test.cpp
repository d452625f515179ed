// The gamepad and joystick manager against SDL's virtual joysticks: devices appear in the slot
// tables as SDL reports them, their buttons, hats and axes land where the tables say, removal
// empties the slots, and the headset controllers' slots stay theirs.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../../config/log_capture.h"
#include "services/sdl_manager.h"
#include "wait_until.h"

namespace Mirn {
namespace {

using TestUtil::eventually;

// A manager whose thread has SDL up, and the virtual devices a test attaches. Every handle the
// test opened is closed and every device detached before the manager's thread quits SDL.
class SdlManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager_ = SdlManager::New::create();
        ASSERT_TRUE(manager_);
        api_ = manager_.threadedApi();
        ASSERT_TRUE(eventually([] { return SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0; }));
    }
    void TearDown() override {
        for (SDL_Joystick* j : opened_) SDL_JoystickClose(j);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        manager_ = SdlManager();
    }

    // Attaches a virtual device and opens it for the test's own input; returns its handle.
    SDL_Joystick* attach(SDL_JoystickType type, int axes, int buttons, int hats, const char* name) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.button_mask = (1u << buttons) - 1;
        desc.axis_mask = (1u << axes) - 1;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        if (index < 0) return nullptr;
        SDL_Joystick* j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        opened_.push_back(j);
        return j;
    }
    void detach(SDL_Joystick* j) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(j);
        SDL_JoystickClose(j);
        std::erase(opened_, j);
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        }
    }
    SDL_Joystick* attachPad(const char* name) {
        return attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MISC1, 0, name);
    }

    SdlManager manager_;
    SdlManagerThreadedApi* api_ = nullptr;
    std::vector<SDL_Joystick*> opened_;
};

TEST_F(SdlManagerTest, GamepadTakesOneSlotInBothTablesAndFollowsItsInput) {
    SDL_Joystick* pad = attachPad("Mirn Test Pad");
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(eventually([&] {
        GamepadState g;
        return api_->isJoystickConnected(0) && api_->getGamepadState(0, &g);
    }));
    JoystickState j;
    GamepadState g;
    ASSERT_TRUE(api_->getJoystickState(0, &j));
    ASSERT_TRUE(api_->getGamepadState(0, &g));
    EXPECT_EQ(j.index, 0);
    EXPECT_EQ(g.index, 0);
    EXPECT_EQ(j.name, "Mirn Test Pad");
    EXPECT_EQ(j.axisCount, SDL_CONTROLLER_AXIS_MAX);
    EXPECT_EQ(j.buttonCount, SDL_CONTROLLER_BUTTON_MISC1);
    const SDL_JoystickGUID guid = SDL_JoystickGetGUID(pad);
    EXPECT_EQ(std::memcmp(g.guid.bytes.data(), guid.data, 16), 0);
    // Triggers start released.
    EXPECT_FLOAT_EQ(g.axes[4], -1.0f);
    EXPECT_FLOAT_EQ(g.axes[5], -1.0f);
    GamepadState single;
    EXPECT_TRUE(api_->getSingleGamepadState(&single));
    EXPECT_EQ(single.index, 0);

    // Every SDL controller button lands at its position of the gamepad order.
    struct Case {
        SDL_GameControllerButton button;
        int32_t position;
    };
    for (const Case& c : std::initializer_list<Case>{{SDL_CONTROLLER_BUTTON_A, kGamepadSouth},
                                                     {SDL_CONTROLLER_BUTTON_B, kGamepadEast},
                                                     {SDL_CONTROLLER_BUTTON_X, kGamepadWest},
                                                     {SDL_CONTROLLER_BUTTON_Y, kGamepadNorth},
                                                     {SDL_CONTROLLER_BUTTON_BACK, kGamepadBack},
                                                     {SDL_CONTROLLER_BUTTON_GUIDE, kGamepadGuide},
                                                     {SDL_CONTROLLER_BUTTON_START, kGamepadStart},
                                                     {SDL_CONTROLLER_BUTTON_LEFTSTICK, kGamepadLeftStick},
                                                     {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kGamepadRightStick},
                                                     {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kGamepadLeftShoulder},
                                                     {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kGamepadRightShoulder},
                                                     {SDL_CONTROLLER_BUTTON_DPAD_UP, kGamepadDpadUp},
                                                     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kGamepadDpadDown},
                                                     {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kGamepadDpadLeft},
                                                     {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kGamepadDpadRight}}) {
        SCOPED_TRACE(c.button);
        // The virtual device's mapping puts controller button b on joystick button b.
        ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, c.button, SDL_PRESSED), 0);
        ASSERT_TRUE(eventually([&] { return api_->getGamepadState(0, &g) && g.buttons[c.position]; }));
        for (int p = 0; p < kGamepadButtons; ++p) EXPECT_EQ(g.buttons[p], p == c.position) << "position " << p;
        ASSERT_TRUE(api_->getJoystickState(0, &j));
        EXPECT_TRUE(j.buttons[c.button]);
        ASSERT_EQ(SDL_JoystickSetVirtualButton(pad, c.button, SDL_RELEASED), 0);
        ASSERT_TRUE(eventually([&] { return api_->getGamepadState(0, &g) && !g.buttons[c.position]; }));
    }

    // A stick at SDL's minimum reads slightly below -1 (no clamping); a full trigger reads 1.
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 16384), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), 0);
    ASSERT_TRUE(eventually([&] { return api_->getGamepadState(0, &g) && g.axes[5] > 0.99f && g.axes[0] < -1.0f; }));
    EXPECT_FLOAT_EQ(g.axes[0], -32768.0f / 32767.0f);
    EXPECT_FLOAT_EQ(g.axes[3], 16384.0f / 32767.0f);
    EXPECT_FLOAT_EQ(g.axes[5], 1.0f);
    EXPECT_FLOAT_EQ(g.axes[4], -1.0f);
    ASSERT_TRUE(api_->getJoystickState(0, &j));
    EXPECT_FLOAT_EQ(j.axes[SDL_CONTROLLER_AXIS_LEFTX], -32768.0f / 32767.0f);

    // Removal empties both entries and frees the slot for the next device.
    detach(pad);
    ASSERT_TRUE(eventually([&] { return !api_->isJoystickConnected(0) && !api_->getGamepadState(0, &g); }));
    EXPECT_FALSE(api_->getSingleGamepadState(&single));
    SDL_Joystick* next = attachPad("Mirn Second Pad");
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(eventually([&] { return api_->getJoystickState(0, &j) && j.name == "Mirn Second Pad"; }));
}

TEST_F(SdlManagerTest, JoysticksWithHatsAndLookups) {
    SDL_Joystick* stick = attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 2, 3, 1, "Mirn Stick");
    SDL_Joystick* wheel = attach(SDL_JOYSTICK_TYPE_WHEEL, 1, 2, 0, "");
    ASSERT_NE(stick, nullptr);
    ASSERT_NE(wheel, nullptr);
    ASSERT_TRUE(eventually([&] { return api_->getJoystickNames().size() == 2; }));
    EXPECT_EQ(api_->getJoystickNames(), (std::vector<std::string>{"Mirn Stick", ""}));
    GamepadState g;
    EXPECT_FALSE(api_->getGamepadState(0, &g));  // not game controllers
    EXPECT_FALSE(api_->getSingleGamepadState(&g));

    JoystickState j;
    ASSERT_TRUE(api_->findJoystick("Mirn Stick", &j));
    EXPECT_EQ(j.index, 0);
    EXPECT_EQ(j.buttonCount, 7);  // 3 buttons and 4 for the hat
    EXPECT_TRUE(api_->findJoystick("", nullptr));  // the nameless wheel
    ASSERT_TRUE(api_->findJoystick("", &j));
    EXPECT_EQ(j.index, 1);
    EXPECT_FALSE(api_->findJoystick(nullptr, &j));
    EXPECT_FALSE(api_->findJoystick("Mirn", &j));

    // Hat up-right sets the hat's first two entries after the buttons.
    ASSERT_EQ(SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTUP), 0);
    ASSERT_TRUE(eventually([&] { return api_->getJoystickState(0, &j) && j.buttons[3]; }));
    EXPECT_TRUE(j.buttons[4]);
    EXPECT_FALSE(j.buttons[5]);
    EXPECT_FALSE(j.buttons[6]);
    ASSERT_EQ(SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_LEFT), 0);
    ASSERT_TRUE(eventually([&] { return api_->getJoystickState(0, &j) && j.buttons[6]; }));
    EXPECT_FALSE(j.buttons[3]);
    EXPECT_FALSE(j.buttons[4]);

    // Out-of-range slots leave the output alone.
    JoystickState untouched;
    untouched.name = "unchanged";
    for (int32_t index : {-1, 16, 2}) {
        EXPECT_FALSE(api_->getJoystickState(index, &untouched)) << index;
        EXPECT_FALSE(api_->getGamepadState(index, &g)) << index;
        EXPECT_FALSE(api_->isJoystickConnected(index)) << index;
    }
    EXPECT_EQ(untouched.name, "unchanged");
}

// The headset's controllers own joysticks 14 and 15: devices fill slots 0 to 13 and the next
// one is refused, leaving the controllers' entries as the headset wrote them.
TEST_F(SdlManagerTest, HeadsetControllerSlotsAreReserved) {
    TestUtil::LogCapture log;
    JoystickState left;
    left.index = kHmdControllerLeftSlot;
    left.name = "HMD Controller Left";
    left.axisCount = 10;
    left.axes[64] = 0.5f;  // pose entries beyond the axis count are kept
    JoystickState right;
    right.index = kHmdControllerRightSlot;
    right.name = "HMD Controller Right";
    api_->setHmdControllerStates(left, right);

    std::vector<std::string> names;
    for (int i = 0; i < kHmdControllerLeftSlot + 1; ++i) {
        names.push_back("Mirn Stick " + std::to_string(i));
        ASSERT_NE(attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 1, 1, 0, names.back().c_str()), nullptr);
    }
    ASSERT_TRUE(eventually([&] { return api_->isJoystickConnected(kHmdControllerLeftSlot - 1); }));
    // The last device attached is the refused one: its warning says the manager's thread has
    // handled every device (the capture may be read while that thread logs).
    ASSERT_TRUE(eventually([&] { return log.has("more than 16 joysticks connected", "warn"); })) << log.dump();
    JoystickState j;
    for (int s = 0; s < kHmdControllerLeftSlot; ++s) {
        ASSERT_TRUE(api_->getJoystickState(s, &j)) << s;
        EXPECT_EQ(j.name.rfind("Mirn Stick ", 0), 0u) << s;
    }
    ASSERT_TRUE(api_->getJoystickState(kHmdControllerLeftSlot, &j));
    EXPECT_EQ(j.name, "HMD Controller Left");
    EXPECT_FLOAT_EQ(j.axes[64], 0.5f);
    ASSERT_TRUE(api_->findJoystick("HMD Controller Right", &j));
    EXPECT_EQ(j.index, kHmdControllerRightSlot);
    EXPECT_EQ(api_->getJoystickNames().size(), 16u);

    TearDown();  // the log sink is read once the manager's thread has ended
    EXPECT_TRUE(log.has("more than 16 joysticks connected", "warn")) << log.dump();
}

TEST_F(SdlManagerTest, GamepadMappingsAndPower) {
    const std::string mapping =
        "03000000aaaa0000bbbb000000000000,Mirn Mapped Pad,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,platform:Linux,";
    EXPECT_TRUE(api_->addGamepadMapping(mapping.c_str()));
    EXPECT_FALSE(api_->addGamepadMapping(mapping.c_str()));  // replaced, not added
    EXPECT_FALSE(api_->addGamepadMapping("not a mapping"));
    int32_t seconds = -2;
    int32_t percent = -2;
    PowerState state = PowerState::Charged;
    EXPECT_TRUE(api_->getPowerInfo(&seconds, &percent, &state));
    EXPECT_GE(seconds, -1);
    EXPECT_GE(percent, -1);
    EXPECT_LE(percent, 100);
    EXPECT_TRUE(api_->getPowerInfo(nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace Mirn
