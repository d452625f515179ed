#pragma once
// The realtime streamer's encoder editors: frame timing (synchronised to a video source picked
// with the stream selector, or a fixed frame rate), the bitrate for the coded output size and
// forward error correction. Render thread, inside the GUI frame; edits go straight into the
// stream settings.

#include <cstdint>
#include <memory>
#include <vector>

namespace Mirn {

class Scene;
namespace Config {
struct RealtimeStreamerSettings;
struct StreamSettings;
}

// "Sync to Video": a "Sync" node (source, "Max Fps", "Min Fps", "Delay") while on, a "Frame
// Rate" node with the frame-rate editor while off. True when a value changed.
bool draw_encoder_sync_gui(Config::RealtimeStreamerSettings* settings, const std::vector<std::unique_ptr<Scene>>& scenes);

// The three editors for the stream settings of a realtime streamer coding width x height.
void draw_streamer_encoder_panel(Config::StreamSettings* settings, const std::vector<std::unique_ptr<Scene>>& scenes,
                                 int32_t width, int32_t height);

}  // namespace Mirn
