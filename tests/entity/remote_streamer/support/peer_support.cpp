/*
 * Sets up both ends of a loopback video link for tests. On the sending side, coded frames go to a
 * length-prefixed file, and an argument list points the sender program at that file and a UDP
 * port. On the receiving side, an entity record listening on the same port is added under the
 * active scene of an engine prepared here. Make the engine and give it an active scene before
 * adding records. The remaining helpers read the sender's printed output and probe the port.
 */
#include "entity/remote_streamer/support/peer_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "generated_settings/panorama_video_settings.h"
#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "modules/video_decoder/support/stream_maker.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "support/link_station.h"

namespace Mirn::TestUtil {

namespace {

// The coded frames of a stream of that size, each a 32-bit little-endian length and its bytes
// (the sender tools' frame files), zero-padded to at least `paddedSize` bytes.
bool write_frame_file(const std::string& file, int32_t width, int32_t height, int32_t frames, int32_t gop,
                      size_t paddedSize, const std::string& encoder = "libx264") {
    StreamSpec spec;
    spec.encoder = encoder;
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    spec.gop = gop;
    const CodedStream coded = make_stream(spec);
    if (!coded.ok) return false;
    std::ofstream out(file, std::ios::binary);
    // Each packet is copied, so padding it leaves the coded stream untouched. Padding comes before
    // the length is taken, so the prefix counts the zeros too; a packet already longer than
    // `paddedSize` keeps its size.
    for (std::vector<uint8_t> packet : coded.packets) {
        if (packet.size() < paddedSize) packet.resize(paddedSize, 0);
        const uint32_t n = static_cast<uint32_t>(packet.size());
        // Lowest byte first whatever the host's byte order: a packet of 300 bytes gets the prefix
        // 44, 1, 0, 0.
        const uint8_t length[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                                   static_cast<uint8_t>(n >> 24)};
        out.write(reinterpret_cast<const char*>(length), 4);
        out.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
    }
    // A failed open or write leaves the stream in a failed state, so this one test covers the
    // loop's writes as well.
    return static_cast<bool>(out);
}

}  // namespace

std::vector<std::string> peer_arguments(uint16_t port, const std::string& frameFile) {
    // The packed size has to match the 192 x 64 that write_peer_frames() encodes.
    return {"--dest", "127.0.0.1:" + std::to_string(port), "--frame-file", frameFile, "--packed-size", "192x64",
            "--fps", "30", "--seconds", "0"};
}

bool write_peer_frames(const std::string& file, const std::string& encoder) {
    return write_frame_file(file, 192, 64, 30, 10, 0, encoder);
}

bool write_padded_lltp_frames(const std::string& file, int32_t frames, size_t paddedSize) {
    return write_frame_file(file, 64, 48, frames, 30, paddedSize);
}

std::vector<int32_t> feedback_frame_numbers(const std::string& senderOutput) {
    std::vector<int32_t> out;
    std::istringstream lines(senderOutput);
    for (std::string line; std::getline(lines, line);) {
        static const std::string kPrefix = "feedback frame=";
        // Searching backwards from position 0 can match only at the start of the line, so a prefix
        // further in is skipped.
        if (line.rfind(kPrefix, 0) != 0) continue;
        // std::stoi stops at the first character after the digits, so "feedback frame=12 x" gives
        // 12; it throws when no digit follows the prefix.
        out.push_back(std::stoi(line.substr(kPrefix.size())));
    }
    return out;
}

bool udp_port_taken(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The probe is a bind of its own: any failure counts as taken, and closing the socket frees
    // the port again.
    const bool taken = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0;
    close(fd);
    return taken;
}

// The second remainder keeps the result in 0..65535, since C++ gives a negative remainder for a
// negative number. Frame 65535 is position 1000, and frame 0 after the wrap is -64535 + 65536 =
// 1001.
int64_t lltp_frame_position(int64_t frameNumber) { return ((frameNumber - 64535) % 65536 + 65536) % 65536; }

Config::EntitySettings remote_streamer_record(uint16_t port) {
    Config::EntitySettings record;
    record.id = "Streamer";
    record.type = Config::EntityType::remote_streamer;
    Config::RemoteStreamerSettings& s = record.typeData.remote_streamer();
    s.net_settings.links = {loopback_receiver_link(port)};
    // Matches the default encoder of write_peer_frames(); a test that writes "libx265" frames has
    // to change this field.
    s.stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    s.stream.typeData.video.image_transfer.black_frame_timeout_ms = 60000.0f;
    return record;
}

Config::EntitySettings flat_clone_video(const std::string& source) {
    Config::EntitySettings video;
    video.id = "Video";
    video.type = Config::EntityType::panorama_video;
    video.position = Vec3{0, 0, -8};
    Config::PanoramaVideoSettings& pv = video.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::flat_video_config;
    Config::PanoramaVideoStream clone;
    clone.id = 1;
    clone.type = Config::PanoramaVideoStreamType::video;
    clone.typeData.video.capture.impl = Config::PanoramaVideoStreamCaptureVideoType::clone;
    clone.typeData.video.capture.implData.clone().clone_stream = source;
    clone.typeData.video.capture.implData.clone().use_texture = true;
    pv.streams.push_back(clone);
    return video;
}

void make_remote_streamer_engine(Engine& engine, const std::string& dir, bool withPlugins) {
    EngineConfig config;
    config.applicationName = "MirnVR";
    config.settingsFilePath = dir + "mirn.conf";
    config.services.sceneManager = config.services.cameraRequests = true;
    config.services.meshFactory = config.services.shaderFactory = true;
    config.services.networkManagers = config.services.comChannelManager = true;
    config.services.pluginManager = withPlugins;
    config.placeholderTextures = true;
    // The engine is moved into the caller's object before its services are connected, because they
    // keep its address.
    engine = Engine::New::createWith(config);
    engine.connectServices();
}

Entity* add_to_active_scene(Engine& engine, Config::EntitySettings record) {
    // Needs an active scene with a root entity; neither pointer is checked.
    Entity& root = *engine.sceneManager().getActiveScene()->getRootEntity();
    std::unique_ptr<Entity> made = instantiate_entity(&engine, &record, engine.appKind());
    if (!made) return nullptr;
    root.addChildWithSettings(std::move(made), std::move(record));
    // The scene owns the entity, so the returned pointer is valid only as long as the entity stays
    // there.
    return root.getChildren().back().get();
}

}  // namespace Mirn::TestUtil
