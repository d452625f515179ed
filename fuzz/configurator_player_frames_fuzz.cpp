// libFuzzer target of the streamer's session reader: any bytes from a station, arriving in
// pieces of the first byte's size, are cut into frames (a length above the limit ends the
// session) and every body is applied to the server state. What the state says afterwards must
// agree with a decode of the same body done here: a body that decodes is applied, one that does
// not leaves the state unchanged and ends the session; the event list never holds more than the
// newest 128 records before a batch and that batch.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "configurator/configurator_frames.h"
#include "configurator/configurator_messages.h"
#include "configurator/configurator_server_state.h"
#include "fuzz/configurator_fuzz_support.h"

using namespace Mirn;
using namespace Mirn::configurator;

namespace {

struct Snapshot {
    RemoteMouseState mouse;
    RemotePlayerConfig config;
    size_t events = 0;
    bool view = false;
    bool clipboard = false;
};

Snapshot snapshot(ServerState& state) {
    auto f = state.fields().lock();
    return Snapshot{f->mouse, f->view_config, f->gui_events.size(), f->view_present, f->clipboard_in.has_value()};
}

bool same(const Snapshot& a, const Snapshot& b) {
    return std::memcmp(&a.mouse, &b.mouse, sizeof a.mouse) == 0 && std::memcmp(&a.config, &b.config, sizeof a.config) == 0 &&
           a.events == b.events && a.view == b.view && a.clipboard == b.clipboard;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 64;
    std::span<const uint8_t> stream(data + 1, size - 1);
    ServerState state([] { return uint64_t{0}; });
    ReceiveBuffer buffer;
    for (size_t at = 0; at < stream.size(); at += piece) {
        buffer.append(stream.data() + at, std::min(piece, stream.size() - at));
        for (;;) {
            std::span<const uint8_t> body;
            DecodeError error;
            const FrameTake take = next_frame_body(buffer, &body, &error);
            if (take == FrameTake::NeedMore) break;
            if (take == FrameTake::Failed) {
                if (error.text.empty()) __builtin_trap();
                return 0;  // the session ends
            }
            if (body.size() > kMaxFrameBody) __builtin_trap();
            PlayerToStreamerMessage expected;
            DecodeError expectedError;
            const bool decodes = decode_message(body, &expected, &expectedError);
            const Snapshot before = snapshot(state);
            const bool applied = state.applyPlayerFrame(body, &error);
            if (applied != decodes) __builtin_trap();
            const Snapshot after = snapshot(state);
            if (!applied) {
                if (!same(before, after)) __builtin_trap();
                return 0;  // the session ends
            }
            if (const auto* events = std::get_if<player::GuiEvents>(&expected)) {
                const size_t kept = std::min(before.events, kKeptGuiEvents);
                if (after.events != kept + events->events.size()) __builtin_trap();
            }
            if (const auto* view = std::get_if<player::ViewConfig>(&expected)) {
                const bool possible = view->width > 0 && view->height > 0 && view->width <= kMaxViewSide &&
                                      view->height <= kMaxViewSide;
                if (possible && (!after.view || after.config.width != view->width || after.config.height != view->height)) {
                    __builtin_trap();
                }
                // A size no view can have is refused and leaves the view as it was.
                if (!possible && (after.view != before.view || after.config.width != before.config.width ||
                                  after.config.height != before.config.height)) {
                    __builtin_trap();
                }
            }
            if (std::holds_alternative<player::ViewClosed>(expected) && after.view) __builtin_trap();
            buffer.consume(kFrameHeaderSize + body.size());
        }
    }
    // What the host takes out is what the state held.
    std::vector<WindowEvent> events(64);
    int32_t count = 64;
    const size_t held = snapshot(state).events;
    state.takeEvents(events.data(), &count);
    if (static_cast<size_t>(count) != std::min<size_t>(held, 64)) __builtin_trap();
    char clipboard[16];
    if (state.takeClipboard(clipboard, sizeof clipboard) && strnlen(clipboard, sizeof clipboard) == sizeof clipboard) __builtin_trap();
    if (snapshot(state).clipboard) __builtin_trap();  // taken once
    return 0;
}
