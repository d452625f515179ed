// The gamepad and joystick thread over SDL2. SDL2's device-added events carry a device index,
// every later event the instance id: a device is opened by its index and known by its id from
// then on.

#include "services/sdl_manager.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>

#include "config/option.h"
#include "mirn_resources/embedded_files.h"
#include "utils/log.h"
#include "utils/mutex.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

// The longest sleep without an event. It also bounds how late the thread notices that it should
// stop, and so how long destroying the manager can wait on an idle thread.
constexpr int kEventWaitMs = 61;
// Devices take the slots below the headset controllers' two.
constexpr int kDeviceSlots = kHmdControllerLeftSlot;
constexpr float kAxisScale = 32767.0f;

}  // namespace
namespace sdl_manager_detail {
// The meeting point of the SDL thread and the callers, used under the mutex that wraps it. The
// vector index is the slot number, both vectors keep their full length, and an empty option means
// that nothing is connected there.
struct SharedState {
    std::vector<Option<JoystickState>> joysticks = std::vector<Option<JoystickState>>(kJoystickSlots);
    std::vector<Option<GamepadState>> gamepads = std::vector<Option<GamepadState>>(kJoystickSlots);
};
}  // namespace sdl_manager_detail
using sdl_manager_detail::SharedState;
namespace {

// Position in GamepadState::buttons of each SDL2 game-controller button (A is the south face
// button); buttons past the d-pad are not kept.
constexpr int32_t kGamepadButtonPosition[kGamepadButtons] = {
    kGamepadSouth,      // SDL_CONTROLLER_BUTTON_A
    kGamepadEast,       // B
    kGamepadWest,       // X
    kGamepadNorth,      // Y
    kGamepadBack,       // BACK
    kGamepadGuide,      // GUIDE
    kGamepadStart,      // START
    kGamepadLeftStick,  // LEFTSTICK
    kGamepadRightStick,
    kGamepadLeftShoulder,
    kGamepadRightShoulder,
    kGamepadDpadUp,
    kGamepadDpadDown,
    kGamepadDpadLeft,
    kGamepadDpadRight,
};
// SDL numbers these buttons from 0, so with the d-pad's right button as the last entry the table
// can be indexed directly by SDL's button number.
static_assert(SDL_CONTROLLER_BUTTON_DPAD_RIGHT == kGamepadButtons - 1);

// SDL reports triggers from 0 to 32767, and this stretches them over the full axis range: released
// 0 gives -1.0, 16384 gives about 0.0, and fully pressed 32767 gives 1.0.
float trigger_value(int16_t raw) { return static_cast<float>(raw) / kAxisScale * 2.0f - 1.0f; }

// SDL announces a game controller both as a joystick and as a gamepad under one instance id. The
// kind says which half of the slot an operation is about.
enum class DeviceKind { Gamepad, Joystick };

// What only the thread touches.
class DeviceTables {
public:
    explicit DeviceTables(Mutex<SharedState>& shared) : shared_(shared) {}
    // Closes the handles still open when the thread ends. This must happen before SDL_Quit, which
    // the thread function ensures by scope.
    ~DeviceTables() {
        for (auto& [id, open] : gamepads_) SDL_GameControllerClose(open.handle);
        for (auto& [id, open] : joysticks_) SDL_JoystickClose(open.handle);
    }

    void handle(const SDL_Event& e);
    void publish();

private:
    // The table owns the handle from the moment the entry is inserted until removed() or the
    // destructor closes it.
    struct OpenJoystick {
        SDL_Joystick* handle;
        JoystickState state;
    };
    struct OpenGamepad {
        SDL_GameController* handle;
        GamepadState state;
    };
    // Two flags, because one device can be open both ways. A slot is free when neither is set.
    struct SlotUse {
        bool gamepad = false;
        bool joystick = false;
    };

    void joystickAdded(int deviceIndex);
    void gamepadAdded(int deviceIndex);
    void removed(DeviceKind kind, uint32_t id);
    int allocateSlot(DeviceKind kind, uint32_t id);

    Mutex<SharedState>& shared_;
    SlotUse slots_[kJoystickSlots];
    // Instance id to slot, shared by both kinds; an entry lives until the device is gone as
    // joystick and as gamepad.
    std::map<uint32_t, int> slotOf_;
    std::map<uint32_t, OpenJoystick> joysticks_;
    std::map<uint32_t, OpenGamepad> gamepads_;
};

int DeviceTables::allocateSlot(DeviceKind kind, uint32_t id) {
    auto mark = [&](int s) {
        if (s < 0 || s >= kJoystickSlots) return;
        (kind == DeviceKind::Gamepad ? slots_[s].gamepad : slots_[s].joystick) = true;
    };
    // The second kind of a known device joins the slot it already has. Example: id 7 arrives as a
    // joystick and takes slot 0; when it arrives as a gamepad, it is found here and slot 0 gets
    // its gamepad flag too, so both states share one index.
    if (auto it = slotOf_.find(id); it != slotOf_.end()) {
        mark(it->second);
        return it->second;
    }
    // Takes the lowest free slot, so a device plugged in later can fill the gap left by a removed
    // one.
    for (int s = 0; s < kDeviceSlots; ++s) {
        if (!slots_[s].gamepad && !slots_[s].joystick) {
            mark(s);
            slotOf_[id] = s;
            return s;
        }
    }
    if (kind == DeviceKind::Gamepad) {
        MIRN_LOG_WARN("It seems there are more than 16 gamepads connected? This is both unexpected and unsupported.");
    } else {
        MIRN_LOG_WARN("It seems there are more than 16 joysticks connected? This is both unexpected and unsupported.");
    }
    // The caller must close the handle it opened; the device then has no table entry and its later
    // events are ignored.
    return -1;
}

// Undoes one kind of a device: closes the handle, empties the published state, clears the slot
// flag. A device that was refused a slot has no entry in either map and falls out at the slot
// lookup.
void DeviceTables::removed(DeviceKind kind, uint32_t id) {
    if (kind == DeviceKind::Gamepad) {
        if (auto it = gamepads_.find(id); it != gamepads_.end()) {
            SDL_GameControllerClose(it->second.handle);
            gamepads_.erase(it);
        }
    } else if (auto it = joysticks_.find(id); it != joysticks_.end()) {
        SDL_JoystickClose(it->second.handle);
        joysticks_.erase(it);
    }
    auto slot = slotOf_.find(id);
    if (slot == slotOf_.end()) return;
    const int s = slot->second;
    if (s < 0 || s >= kJoystickSlots) return;
    {
        // The state has to be emptied here, because publish only writes open devices and would
        // leave the last values of a removed one in place. The lock covers just this step.
        auto state = shared_.lock();
        if (kind == DeviceKind::Gamepad) {
            state->gamepads[s] = Option<GamepadState>::none();
        } else {
            state->joysticks[s] = Option<JoystickState>::none();
        }
    }
    (kind == DeviceKind::Gamepad ? slots_[s].gamepad : slots_[s].joystick) = false;
    // While the other kind is still open the id keeps its slot, so the remaining state does not
    // change its index.
    if (!slots_[s].gamepad && !slots_[s].joystick) slotOf_.erase(slot);
}

void DeviceTables::joystickAdded(int deviceIndex) {
    SDL_Joystick* handle = SDL_JoystickOpen(deviceIndex);
    if (handle == nullptr) return;
    const auto id = static_cast<uint32_t>(SDL_JoystickInstanceID(handle));
    if (joysticks_.count(id) != 0) {
        SDL_JoystickClose(handle);  // SDL counts opens: the entry's handle stays open
        return;
    }
    // From here until the entry is inserted, each early return has to close the handle itself.
    const int slot = allocateSlot(DeviceKind::Joystick, id);
    if (slot < 0) {
        SDL_JoystickClose(handle);
        return;
    }
    OpenJoystick open{handle, {}};
    JoystickState& s = open.state;
    s.index = slot;
    const char* name = SDL_JoystickName(handle);
    // SDL may return null for a name, which must not reach std::string.
    s.name = name != nullptr ? name : "";
    // The lower bound catches SDL's negative error result, the upper one the size of the axes
    // array.
    s.axisCount = std::clamp(SDL_JoystickNumAxes(handle), 0, kJoystickMaxAxes);
    // Each hat is kept as four extra buttons after the real ones. A stick with 10 buttons and 1
    // hat counts 14, with the hat at positions 10 to 13.
    const int buttons = std::max(SDL_JoystickNumButtons(handle), 0) + 4 * std::max(SDL_JoystickNumHats(handle), 0);
    s.buttonCount = std::min(buttons, kJoystickMaxButtons);
    // Read once at the start, since later values come from motion events and an axis at rest may
    // send none.
    for (int i = 0; i < s.axisCount; ++i) s.axes[i] = static_cast<float>(SDL_JoystickGetAxis(handle, i)) / kAxisScale;
    joysticks_.emplace(id, std::move(open));
}

void DeviceTables::gamepadAdded(int deviceIndex) {
    // A device without a controller mapping is left to joystickAdded alone.
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* handle = SDL_GameControllerOpen(deviceIndex);
    if (handle == nullptr) return;
    // The id of the underlying joystick, the same one joystickAdded sees, which is what lets both
    // kinds find the same slot.
    const auto id = static_cast<uint32_t>(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(handle)));
    if (gamepads_.count(id) != 0) {
        SDL_GameControllerClose(handle);
        return;
    }
    const int slot = allocateSlot(DeviceKind::Gamepad, id);
    if (slot < 0) {
        SDL_GameControllerClose(handle);
        return;
    }
    OpenGamepad open{handle, {}};
    GamepadState& s = open.state;
    // Axes 0 to 3 are the two sticks and are scaled around zero; from 4 on they are the triggers,
    // which need the other conversion. The motion event in handle() makes the same split, and the
    // two must agree.
    for (int i = 0; i < 4; ++i) {
        s.axes[i] = static_cast<float>(SDL_GameControllerGetAxis(handle, static_cast<SDL_GameControllerAxis>(i))) / kAxisScale;
    }
    for (int i = 4; i < kGamepadAxes; ++i) {
        s.axes[i] = trigger_value(SDL_GameControllerGetAxis(handle, static_cast<SDL_GameControllerAxis>(i)));
    }
    s.index = slot;
    // Taken here because the device index is known only in the added event.
    const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(deviceIndex);
    static_assert(sizeof(guid.data) == 16);
    std::memcpy(s.guid.bytes.data(), guid.data, 16);
    gamepads_.emplace(id, std::move(open));
}

void DeviceTables::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_JOYDEVICEADDED: joystickAdded(e.jdevice.which); break;
        case SDL_JOYDEVICEREMOVED: removed(DeviceKind::Joystick, static_cast<uint32_t>(e.jdevice.which)); break;
        case SDL_JOYAXISMOTION: {
            auto it = joysticks_.find(static_cast<uint32_t>(e.jaxis.which));
            // Since axisCount was clamped to the array size, this test also keeps the write inside
            // the array.
            if (it != joysticks_.end() && e.jaxis.axis < it->second.state.axisCount) {
                it->second.state.axes[e.jaxis.axis] = static_cast<float>(e.jaxis.value) / kAxisScale;
            }
            break;
        }
        case SDL_JOYHATMOTION: {
            auto it = joysticks_.find(static_cast<uint32_t>(e.jhat.which));
            if (it == joysticks_.end()) break;
            // Uses the same layout as joystickAdded, real buttons first and then four per hat, so
            // that the positions agree with buttonCount.
            const int p = std::max(SDL_JoystickNumButtons(it->second.handle), 0) + 4 * e.jhat.hat;
            // A hat that does not fit whole is left out rather than stored in part.
            if (p + 4 > kJoystickMaxButtons) break;
            // SDL's hat bits are up 1, right 2, down 4, left 8. With p = 10 the value 3, up and
            // right, sets buttons 10 and 11 and clears 12 and 13; writing all four also releases
            // the directions let go.
            for (int bit = 0; bit < 4; ++bit) it->second.state.buttons[p + bit] = (e.jhat.value >> bit) & 1;
            break;
        }
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP: {
            auto it = joysticks_.find(static_cast<uint32_t>(e.jbutton.which));
            if (it == joysticks_.end()) break;
            if (e.jbutton.button < it->second.state.buttonCount) {
                it->second.state.buttons[e.jbutton.button] = e.type == SDL_JOYBUTTONDOWN;
            } else {
                MIRN_LOG_INFO("got out of bounds button %i", static_cast<int>(e.jbutton.button));
            }
            break;
        }
        case SDL_CONTROLLERDEVICEADDED: gamepadAdded(e.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: removed(DeviceKind::Gamepad, static_cast<uint32_t>(e.cdevice.which)); break;
        case SDL_CONTROLLERAXISMOTION: {
            auto it = gamepads_.find(static_cast<uint32_t>(e.caxis.which));
            if (it == gamepads_.end() || e.caxis.axis >= kGamepadAxes) break;
            float& axis = it->second.state.axes[e.caxis.axis];
            axis = e.caxis.axis >= 4 ? trigger_value(e.caxis.value) : static_cast<float>(e.caxis.value) / kAxisScale;
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            auto it = gamepads_.find(static_cast<uint32_t>(e.cbutton.which));
            // Bounds the table lookup below: buttons past the d-pad have no position and are
            // ignored.
            if (it == gamepads_.end() || e.cbutton.button >= kGamepadButtons) break;
            it->second.state.buttons[kGamepadButtonPosition[e.cbutton.button]] = e.type == SDL_CONTROLLERBUTTONDOWN;
            break;
        }
        default: break;
    }
}

// Copies the complete state of the open devices under one lock, so a reader does not see half of
// an update. Slots without an open device are left alone, which keeps the headset controllers'
// entries intact.
void DeviceTables::publish() {
    auto state = shared_.lock();
    for (const auto& [id, open] : joysticks_) {
        const int s = open.state.index;
        if (s >= 0 && s < kJoystickSlots) state->joysticks[s] = Option<JoystickState>::some(open.state);
    }
    for (const auto& [id, open] : gamepads_) {
        const int s = open.state.index;
        if (s >= 0 && s < kJoystickSlots) state->gamepads[s] = Option<GamepadState>::some(open.state);
    }
}

void sdl_thread_func(Mutex<SharedState>* shared, std::atomic<bool>* running) {
    set_thread_name("SDL Manager");
    // Hints are set before SDL_Init, because the joystick drivers look at them when they start.
    SDL_SetHint("SDL_JOYSTICK_HIDAPI", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_STEAMDECK", "0");
    SDL_SetHint("SDL_XINPUT_ENABLED", "0");
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    // SIGINT, SIGTERM and SIGHUP are the engine's (its orderly shutdown), never SDL's quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char* db = mirn_rs::resources::game_controller_db();
    if (SDL_RWops* rw = SDL_RWFromConstMem(db, static_cast<int>(std::strlen(db)))) {
        // The 1 hands the stream to SDL, which closes it after reading.
        SDL_GameControllerAddMappingsFromRW(rw, 1);
    }
    // On failure the thread just ends: no device is ever published, the getters find those slots
    // empty, and the destructor can still join.
    if (SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        MIRN_LOG_ERROR("SDL_Init failed: %s", SDL_GetError());
        return;
    }
    {
        // The inner scope destroys the tables, and with them the open handles, before SDL_Quit
        // runs.
        DeviceTables tables(*shared);
        while (running->load()) {
            SDL_Event e;
            // Sleeps for the first event, then drains the queue, so a burst of events leads to a
            // single publish. After a timeout the unchanged state is published again.
            if (SDL_WaitEventTimeout(&e, kEventWaitMs) != 0) {
                tables.handle(e);
                while (SDL_PollEvent(&e) != 0) tables.handle(e);
            }
            tables.publish();
        }
    }
    SDL_Quit();
}

}  // namespace

struct SdlManager::Impl final : SdlManagerThreadedApi {
    Mutex<SharedState> state{"SdlManager::state"};
    std::atomic<bool> running{true};
    std::thread thread;

    ~Impl() override {
        // The thread holds pointers to state and running, so it has to be joined before these
        // members are destroyed.
        running.exchange(false);
        if (thread.joinable()) thread.join();
    }

    bool isJoystickConnected(int32_t index) override {
        auto s = state.lock();
        // The cast turns a negative index into a huge one (-1 becomes 4294967295), so one
        // comparison rejects both ends of the range.
        return static_cast<uint32_t>(index) < kJoystickSlots && s->joysticks[index].hasValue();
    }

    bool getJoystickState(int32_t index, JoystickState* out) override {
        auto s = state.lock();
        // On false the output is left untouched; on true it receives a copy made under the lock.
        if (static_cast<uint32_t>(index) >= kJoystickSlots || !s->joysticks[index]) return false;
        *out = s->joysticks[index].value;
        return true;
    }

    bool getGamepadState(int32_t index, GamepadState* out) override {
        auto s = state.lock();
        if (static_cast<uint32_t>(index) >= kJoystickSlots || !s->gamepads[index]) return false;
        *out = s->gamepads[index].value;
        return true;
    }

    // Succeeds only with exactly one gamepad connected; with none or several the choice would be
    // unclear, and the output stays unchanged.
    bool getSingleGamepadState(GamepadState* out) override {
        auto s = state.lock();
        const Option<GamepadState>* only = nullptr;
        int count = 0;
        for (const auto& g : s->gamepads) {
            if (g) {
                ++count;
                only = &g;
            }
        }
        if (count != 1) return false;
        *out = only->value;
        return true;
    }

    // Names come in slot order with empty slots skipped, so a position in the result is not a slot
    // index. Headset controllers are listed too once their states were set.
    std::vector<std::string> getJoystickNames() override {
        auto s = state.lock();
        std::vector<std::string> names;
        for (const auto& j : s->joysticks) {
            if (j) names.push_back(j.value.name);
        }
        return names;
    }

    // An exact comparison, where the lowest slot wins among equal names. A null output turns the
    // call into a mere test for presence.
    bool findJoystick(const char* name, JoystickState* out) override {
        if (name == nullptr) return false;
        auto s = state.lock();
        for (const auto& j : s->joysticks) {
            if (j && j.value.name == name) {
                if (out != nullptr) *out = j.value;
                return true;
            }
        }
        return false;
    }

    void setHmdControllerStates(const JoystickState& left, const JoystickState& right) override {
        MIRN_ASSERT(left.index == kHmdControllerLeftSlot && right.index == kHmdControllerRightSlot);
        // Both hands are written under one lock, so a reader cannot meet a new left state beside
        // an old right one.
        auto s = state.lock();
        s->joysticks[kHmdControllerLeftSlot] = Option<JoystickState>::some(left);
        s->joysticks[kHmdControllerRightSlot] = Option<JoystickState>::some(right);
    }

    bool addGamepadMapping(const char* mapping) override {
        const int result = SDL_GameControllerAddMapping(mapping);
        if (result < 0) {
            const char* error = SDL_GetError();
            if (error != nullptr && error[0] != '\0') {
                MIRN_LOG_WARN("SDL_AddGamepadMapping failed with message: %s", error);
            }
        }
        // SDL returns 1 for a new mapping, 0 for an updated one and -1 for an error, so replacing
        // a known mapping also yields false, though without a warning.
        return result == 1;
    }

    bool getPowerInfo(int32_t* seconds, int32_t* percent, PowerState* powerState) override {
        // -1 is SDL's value for unknown and is passed on as it is. Each output pointer may be
        // null.
        int secs = -1;
        int pct = -1;
        const SDL_PowerState sdlState = SDL_GetPowerInfo(&secs, &pct);
        if (seconds != nullptr) *seconds = secs;
        if (percent != nullptr) *percent = pct;
        if (powerState != nullptr) {
            switch (sdlState) {
                case SDL_POWERSTATE_ON_BATTERY: *powerState = PowerState::OnBattery; break;
                case SDL_POWERSTATE_NO_BATTERY: *powerState = PowerState::NoBattery; break;
                case SDL_POWERSTATE_CHARGING: *powerState = PowerState::Charging; break;
                case SDL_POWERSTATE_CHARGED: *powerState = PowerState::Charged; break;
                default: *powerState = PowerState::Unknown; break;
            }
        }
        return true;
    }
};

SdlManager SdlManager::New::create() {
    SdlManager manager;
    manager.impl_ = std::make_unique<Impl>();
    Impl* impl = manager.impl_.get();
    // The thread gets addresses inside the heap-allocated Impl. Moving the manager moves just the
    // owning pointer, so they stay valid.
    impl->thread = std::thread(sdl_thread_func, &impl->state, &impl->running);
    return manager;
}

SdlManager::SdlManager() = default;
SdlManager::~SdlManager() = default;
SdlManager::SdlManager(SdlManager&&) noexcept = default;
// Assigning over a running manager destroys its old Impl, which stops and joins that thread first.
SdlManager& SdlManager::operator=(SdlManager&&) noexcept = default;

// Null for a default-constructed or moved-from manager; otherwise the pointer is good as long as
// the Impl lives.
SdlManagerThreadedApi* SdlManager::threadedApi() { return impl_.get(); }

}  // namespace Mirn
