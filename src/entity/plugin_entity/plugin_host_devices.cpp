// Host functions of the phase records for the operator's gamepads (the SDL manager's slots 0 to
// 15, with the project's key mapping applied to the joystick description) and the force-feedback
// device. The global table offers the same records to any thread (plugin_global_devices.cpp).

#include "engine/engine.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "generated_settings/project_settings.h"
#include "services/force_feedback.h"
#include "services/plugin_manager/plugin_global_devices.h"
#include "services/sdl_manager.h"

namespace Mirn::plugin_host {

namespace {

// Gives the functions below one pointer to test: null without an engine for this phase call, and
// null when the SDL manager itself tests false.
SdlManagerThreadedApi* gamepads(const char* function) {
    Engine* engine = phase_engine(function);
    if (engine == nullptr) return nullptr;
    SdlManager& sdl = engine->sdlManager();
    return sdl ? sdl.threadedApi() : nullptr;
}

}  // namespace

// The slot is compared while still unsigned, so 4294967295 fails the range test instead of turning
// into -1 in the cast. A slot of 16 or more just reads as not connected here; gamepad_slot_info
// refuses it.
bool gamepad_slot_connected(uint32_t slot) {
    SdlManagerThreadedApi* api = gamepads("gamepad_slot_connected");
    return api != nullptr && slot < static_cast<uint32_t>(kJoystickSlots) && api->isJoystickConnected(static_cast<int32_t>(slot));
}

// Writes the unmapped joystick state first and lays the project's key mapping over it, so a
// position that no item targets keeps its raw value.
bool gamepad_slot_info(uint32_t slot, MirnPluginGamepadInfo* out) {
    SdlManagerThreadedApi* api = gamepads("gamepad_slot_info");
    if (api == nullptr) return false;
    if (out == nullptr) return refuse("gamepad_slot_info", "null output");
    if (slot >= static_cast<uint32_t>(kJoystickSlots)) return refuse("gamepad_slot_info", "slot outside 0..15");
    JoystickState state;
    if (!api->getJoystickState(static_cast<int32_t>(slot), &state)) return false;
    plugin_fill_gamepad_info(state, out);
    out->slot = static_cast<int32_t>(slot);
    // Used without a null test because gamepads() has already found an engine in this call.
    const Config::HmdKeyMapping& mapping = caller_engine()->projectSettings().key_mapping;
    if (mapping.remapping_active) {
        // Items naming a position outside the tables are skipped.
        auto inside = [](int32_t i, int32_t size) { return i >= 0 && i < size; };
        for (const Config::RemapItem& item : mapping.remapped_axes) {
            if (inside(item.index, kJoystickMaxAxes) && inside(item.new_index, kJoystickMaxAxes)) {
                // Reads the raw state, not the output, so a swap works: 0 to 1 and 1 to 0 exchange
                // the two axes whatever the item order. If two items share a target, the later one
                // wins.
                out->axes[item.new_index] = state.axes[item.index];
            }
        }
        for (const Config::RemapItem& item : mapping.remapped_buttons) {
            if (inside(item.index, kJoystickMaxButtons) && inside(item.new_index, kJoystickMaxButtons)) {
                out->buttons[item.new_index] = state.buttons[item.index] ? 1 : 0;
            }
        }
    }
    return true;
}

// The output is written only after getGamepadState succeeds, so on false it keeps its earlier
// contents.
bool gamepad_state(int32_t slot, MirnPluginGamepadState* out) {
    SdlManagerThreadedApi* api = gamepads("gamepad_state");
    if (api == nullptr) return false;
    if (slot < 0 || out == nullptr) return refuse("gamepad_state", "negative slot or null output");
    GamepadState state;
    if (!api->getGamepadState(slot, &state)) return false;
    plugin_fill_gamepad_state(state, out);
    return true;
}

// Passes the angle on unchanged; without an engine nothing happens.
void set_force_feedback_angle(float angle) {
    if (Engine* engine = phase_engine("set_force_feedback_angle")) ForceFeedback::setAngle(engine->forceFeedback(), angle);
}

void set_force_feedback_force(float force) {
    if (Engine* engine = phase_engine("set_force_feedback_force")) ForceFeedback::setForce(engine->forceFeedback(), force);
}

}  // namespace Mirn::plugin_host
