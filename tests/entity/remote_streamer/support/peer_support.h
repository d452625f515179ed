#pragma once
// What the remote streamer tests share: the stand-in streamer's frame file and the record of a
// remote streamer entity that listens for it on 127.0.0.1.

#include <cstdint>
#include <string>
#include <vector>

#include "generated_settings/entity_settings.h"

namespace Mirn {
class Engine;
class Entity;
}  // namespace Mirn

namespace Mirn::TestUtil {

// remote_streamer_peer's arguments for a stand-in streamer that sends the frames of `frameFile`
// (write_peer_frames) to 127.0.0.1:port, 30 a second, until its standard input ends: the test
// runs it (Mirn::Test::ChildProcess) until it has seen what it waits for, and then ends it, so
// that however long the station takes to come up, the streamer is still there.
std::vector<std::string> peer_arguments(uint16_t port, const std::string& frameFile);

// Coded frames of a 192 x 64 moving pattern (30 frames, a key frame every 10), each a 32-bit
// little-endian length and its bytes, as remote_streamer_peer reads them; false when the
// encoder or the file failed. H.264 unless `encoder` names another (stream_maker.h: "libx265"
// for an entity with the default H.265 decoder).
bool write_peer_frames(const std::string& file, const std::string& encoder = "libx264");

// `frames` coded frames of a 64 x 48 moving pattern (a key frame every 30) for lltp_send
// --frame-file, each padded with zero bytes to `paddedSize` (trailing zeros after an access unit
// are allowed in the byte stream), so that every frame spans several LLTP packets.
bool write_padded_lltp_frames(const std::string& file, int32_t frames, size_t paddedSize);

// The frame numbers of the "feedback frame=N ..." lines of lltp_send --feedback, in order.
std::vector<int32_t> feedback_frame_numbers(const std::string& senderOutput);

// Whether something has bound the UDP port on 127.0.0.1 (a link listening there).
bool udp_port_taken(uint16_t port);

// The position of an LLTP frame number in a sender's sequence (its first frame 64535 is 0).
int64_t lltp_frame_position(int64_t frameNumber);

// A remote streamer named "Streamer" with one responder link on 127.0.0.1:port (no peer-to-peer)
// and an H.264 stream that never shows "No Signal" during a test.
Config::EntitySettings remote_streamer_record(uint16_t port);

// A 2D video named "Video" 8 units ahead of the default camera whose stream 1 is a clone (on
// its texture) of `source` ("Entity:stream" or a capture's uuid; empty for one set later).
Config::EntitySettings flat_clone_video(const std::string& source);

// An engine with what entities beside a remote streamer need (scenes, camera requests, mesh and
// shader factories, links, com channels, placeholder textures), its settings file in `dir`
// (ending in '/'), made in `engine` and connected there (the services keep its address); with
// `withPlugins` also the plug-in manager. Needs a current GL context.
void make_remote_streamer_engine(Engine& engine, const std::string& dir, bool withPlugins = false);

// The record instantiated and added under the active scene's root; null when none was made.
Entity* add_to_active_scene(Engine& engine, Config::EntitySettings record);

}  // namespace Mirn::TestUtil
