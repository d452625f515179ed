#pragma once
// The Halvo plug-in's instance and its callbacks: init takes the role once from the host's
// application kind (0: the operator side, any other: the vehicle side) and every later callback
// goes to that role. A fault in a role operation is confined to the plug-in: the host is told
// once (set_has_crashed), "Panic occurred in Halvo Client <Phase>" is logged, and update, draw
// and gui return at once from then on while shutdown still tears the role down. Recorded
// playback blocks join a bounded queue of 128 that the plug-in does not drain.
//
// Threads: the render thread for init, update, draw, gui and shutdown; playback_data on the
// host's raw-recording playback thread (it touches only the queue).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "plugin_api/mirn_plugin_api.h"
#include "plugins/halvo/halvo_plugin/player/player.h"
#include "plugins/halvo/halvo_plugin/streamer/streamer.h"

namespace Mirn::halvo_plugin {

inline constexpr const char* kPluginUuid = "4a1e4382-1d26-445a-8218-b320ed56ed69";
inline constexpr const char* kPluginName = "Halvo Client";
inline constexpr size_t kInboundCapacity = 128;

// Byte blocks from any number of producers; a block that finds it full is dropped.
class BlockQueue {
public:
    explicit BlockQueue(size_t capacity) : capacity_(capacity) {}
    bool trySend(std::vector<uint8_t> block);
    size_t size() const;

private:
    mutable std::mutex mutex_;  // BlockQueue::mutex_ guards blocks_
    std::deque<std::vector<uint8_t>> blocks_;
    size_t capacity_;
};

struct PluginState {
    BlockQueue inbound{kInboundCapacity};
    std::variant<std::monostate, Player, Streamer> role;
    std::string name = kPluginName;
    bool hasCrashed = false;
};

void init(MirnPluginInitParams* record);
void update(MirnPluginUpdateParams* record);
void draw(MirnPluginDrawParams* record);
void gui(MirnPluginGuiParams* record);
void shutdown(MirnPluginShutdownParams* record);
void playback_data(MirnPluginPlaybackData* data);

}  // namespace Mirn::halvo_plugin
