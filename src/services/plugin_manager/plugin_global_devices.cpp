// The global table's com-channel and gamepad entries: send, flush and blocking receives on the
// program's named com channels, and the gamepads, joysticks and battery of the SDL manager. They
// run on any thread of the plug-in's; the services' threaded interfaces keep the per-thread
// state (send batches, receive queues) and their own locks.
//

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "network/com_channel_manager.h"
#include "network/com_channel_threaded_api.h"
#include "services/plugin_manager/plugin_global_devices.h"
#include "services/sdl_manager.h"
#include "utils/checked_cast.h"
#include "utils/plain/crc32.h"

namespace Mirn {

namespace {

// Shared by all plug-in threads. Each entry loads its pointer once and works with that copy, so
// the null check and the call see the same service even when another thread stores a new value in
// between.
std::atomic<ComChannelManagerThreadedApi*> g_channels{nullptr};
std::atomic<SdlManagerThreadedApi*> g_gamepads{nullptr};

// Results of the two receive entries. They are negative because zero and above are indices into
// the caller's address list.
constexpr int32_t kTimeOut = -1;
constexpr int32_t kBufferTooSmall = -2;
constexpr int32_t kWrongLength = -4;

struct Address {
    Uuid link;
    std::string id;
};

// Splits an address into link and channel id. Text that does not parse becomes the id as a whole
// and the link keeps its default, which `matches` takes as "from any link" when it is nil.
Address split(const char* text) {
    Address a;
    // Parsed into locals and taken over only on success, so whatever a failed parse has written
    // never reaches the result.
    std::string id;
    Uuid link;
    if (ComChannelManager::parseChannelAddress(text, &link, &id)) {
        a.link = link;
        a.id = std::move(id);
    } else {
        a.id = text;
    }
    return a;
}

bool matches(const Address& a, const ReceivedMessage& m) {
    // Messages carry the checksum of the id rather than the text, so ids with equal checksums are
    // not told apart here.
    return (a.link.isNil() || a.link == m.link) && crc32(std::string_view(a.id)) == m.idCrc;
}

// Waits for messages until one matches an address (its index) or the time is up (-1); messages
// that match none are dropped. `handle` decides the result for the matching message.
template <typename Handle>
int32_t receive(ComChannelManagerThreadedApi& api, const std::vector<Address>& addresses, int32_t timeoutMs,
                Handle handle) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int64_t elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        const int32_t elapsedMs = MIRN_CAST(int32_t, elapsed);
        ReceivedMessage message;
        // The wait shrinks by the time already spent and never goes below 0. A timeout of 0 or
        // less therefore still asks once and can return a message that is already waiting.
        if (!api.receiveMessage(&message, std::max(0, timeoutMs - elapsedMs))) {
            const int64_t now =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            // receiveMessage may come back empty before the time is up, so the clock decides. With
            // a timeout of 100 and an empty return after 40 ms, the loop goes round again and
            // waits about 60 ms more.
            if (now >= timeoutMs) return kTimeOut;
            continue;
        }
        // The first matching address wins, so of two equal addresses the lower index is reported.
        // The message is used up whatever `handle` answers, an error code included.
        for (size_t i = 0; i < addresses.size(); ++i) {
            if (matches(addresses[i], message)) return handle(static_cast<int32_t>(i), message);
        }
    }
}

void plugin_com_channel_send(const char* address, const void* data, int32_t len) {
    ComChannelManagerThreadedApi* api = g_channels.load();
    if (address == nullptr || data == nullptr || len <= 0 || api == nullptr) return;
    const Address a = split(address);
    api->sendMessage(a.link, a.id.c_str(), Slice<const uint8_t>(static_cast<const uint8_t*>(data), len));
}

void plugin_com_channel_flush() {
    if (ComChannelManagerThreadedApi* api = g_channels.load()) api->flushMessages();
}

// Fixed-size receive: returns the index of the channel whose message was copied to `out`, a
// negative code, or 0 when the call is invalid.
int32_t plugin_com_channel_receive(const MirnPluginComChannel* channels, int32_t count, void* out,
                                   int32_t outCapacity, int32_t timeoutMs) {
    ComChannelManagerThreadedApi* api = g_channels.load();
    if (channels == nullptr || out == nullptr || count <= 0 || api == nullptr) return 0;
    std::vector<Address> addresses;
    for (int32_t i = 0; i < count; ++i) {
        // Checked for every channel before waiting. As the handler accepts only messages of
        // exactly the expected size, its copy always fits in `out`.
        if (channels[i].expected_size > outCapacity) return kBufferTooSmall;
        // A null address becomes an empty one instead of being skipped, so that indices still line
        // up with the caller's array.
        addresses.push_back(split(channels[i].address != nullptr ? channels[i].address : ""));
    }
    return receive(*api, addresses, timeoutMs, [&](int32_t index, const ReceivedMessage& m) {
        if (static_cast<int64_t>(m.data.size()) != channels[index].expected_size) return kWrongLength;
        if (!m.data.empty()) std::memcpy(out, m.data.data(), m.data.size());
        return index;
    });
}

// Variable-size receive: the capacity can be checked only once a message is there, so one that is
// too large is taken from the queue and lost to the caller. `outLen` is written on success alone.
int32_t plugin_com_channel_receive_var_size(const char* const* addressTexts, int32_t count, void* out,
                                            int32_t outCapacity, int32_t* outLen, int32_t timeoutMs) {
    ComChannelManagerThreadedApi* api = g_channels.load();
    if (addressTexts == nullptr || out == nullptr || outLen == nullptr || count <= 0 || api == nullptr) return 0;
    std::vector<Address> addresses;
    for (int32_t i = 0; i < count; ++i) addresses.push_back(split(addressTexts[i] != nullptr ? addressTexts[i] : ""));
    return receive(*api, addresses, timeoutMs, [&](int32_t index, const ReceivedMessage& m) {
        if (static_cast<int64_t>(m.data.size()) > outCapacity) return kBufferTooSmall;
        if (!m.data.empty()) std::memcpy(out, m.data.data(), m.data.size());
        *outLen = static_cast<int32_t>(m.data.size());
        return index;
    });
}

bool plugin_gamepad_connected(int32_t slot) {
    SdlManagerThreadedApi* api = g_gamepads.load();
    return api != nullptr && slot >= 0 && slot < kJoystickSlots && api->isJoystickConnected(slot);
}

// Like the state entries below, it fills a local record first and converts it only on success, so
// `out` stays unchanged when the call fails.
bool plugin_gamepad_info(int32_t slot, MirnPluginGamepadInfo* out) {
    SdlManagerThreadedApi* api = g_gamepads.load();
    if (out == nullptr || api == nullptr) return false;
    JoystickState state;
    if (!api->getJoystickState(slot, &state)) return false;
    plugin_fill_gamepad_info(state, out);
    return true;
}

bool plugin_gamepad_state_by_index(int32_t slot, MirnPluginGamepadState* out) {
    SdlManagerThreadedApi* api = g_gamepads.load();
    if (out == nullptr || api == nullptr) return false;
    GamepadState state;
    if (!api->getGamepadState(slot, &state)) return false;
    plugin_fill_gamepad_state(state, out);
    return true;
}

bool plugin_single_gamepad_state(MirnPluginGamepadState* out) {
    SdlManagerThreadedApi* api = g_gamepads.load();
    if (out == nullptr || api == nullptr) return false;
    GamepadState state;
    if (!api->getSingleGamepadState(&state)) return false;
    plugin_fill_gamepad_state(state, out);
    return true;
}

bool plugin_add_gamepad_mapping(const char* mapping) {
    SdlManagerThreadedApi* api = g_gamepads.load();
    return mapping != nullptr && api != nullptr && api->addGamepadMapping(mapping);
}

bool plugin_power_info(int32_t* seconds, int32_t* percent, int32_t* state) {
    SdlManagerThreadedApi* api = g_gamepads.load();
    if (api == nullptr) return false;
    // The service fills its own enum type, and the caller's plain integer is set from it only
    // after success. `state` may be null; `seconds` and `percent` are handed on as they come.
    PowerState power = PowerState::Unknown;
    if (!api->getPowerInfo(seconds, percent, &power)) return false;
    if (state != nullptr) *state = static_cast<int32_t>(power);
    return true;
}

}  // namespace

void plugin_fill_gamepad_info(const JoystickState& state, MirnPluginGamepadInfo* out) {
    std::memset(out, 0, sizeof *out);
    // The name goes through "%s" so that a percent sign in a device's name is not read as a
    // format.
    std::snprintf(out->name, sizeof out->name, "%s", state.name.c_str());
    // The count is clamped to what the arrays hold, so a plug-in can loop up to it. The copies
    // below take every slot, whatever the count says.
    out->axis_count = std::clamp(state.axisCount, 0, kJoystickMaxAxes);
    for (int i = 0; i < kJoystickMaxAxes; ++i) out->axes[i] = state.axes[i];
    out->button_count = std::clamp(state.buttonCount, 0, kJoystickMaxButtons);
    for (int i = 0; i < kJoystickMaxButtons; ++i) out->buttons[i] = state.buttons[i] ? 1 : 0;
}

void plugin_fill_gamepad_state(const GamepadState& state, MirnPluginGamepadState* out) {
    std::memset(out, 0, sizeof *out);
    out->slot = state.index;
    // Both sides must hold at least 16 bytes.
    std::memcpy(out->guid, state.guid.bytes.data(), 16);
    for (int i = 0; i < kGamepadButtons; ++i) out->buttons[i] = state.buttons[i] ? 1 : 0;
    for (int i = 0; i < kGamepadAxes; ++i) out->axes[i] = state.axes[i];
}

void set_plugin_com_channels(ComChannelManager* comChannels) {
    // An existing manager may still be empty, so its own test comes before threadedApi is asked.
    g_channels.store(comChannels != nullptr && *comChannels ? comChannels->threadedApi() : nullptr);
}

// Writes only the com-channel, gamepad and power slots and leaves the rest of the table alone. The
// channels are set first, so a function reached through a slot finds them; the gamepads have to be
// set separately.
void fill_plugin_device_functions(MirnPluginGlobalFunctions_s* table, ComChannelManager* comChannels) {
    set_plugin_com_channels(comChannels);
    table->com_channel_send = &plugin_com_channel_send;
    table->com_channel_flush = &plugin_com_channel_flush;
    table->com_channel_receive = &plugin_com_channel_receive;
    table->com_channel_receive_var_size = &plugin_com_channel_receive_var_size;
    table->gamepad_connected = &plugin_gamepad_connected;
    table->gamepad_info = &plugin_gamepad_info;
    table->gamepad_state_by_index = &plugin_gamepad_state_by_index;
    table->single_gamepad_state = &plugin_single_gamepad_state;
    table->add_gamepad_mapping = &plugin_add_gamepad_mapping;
    table->power_info = &plugin_power_info;
}

void set_plugin_gamepads(SdlManagerThreadedApi* gamepads) { g_gamepads.store(gamepads); }

// Affects calls that start afterwards; a call that has already loaded a pointer goes on using it.
void clear_plugin_global_services() {
    g_channels.store(nullptr);
    g_gamepads.store(nullptr);
}

}  // namespace Mirn
