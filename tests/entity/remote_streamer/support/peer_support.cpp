#include "entity/remote_streamer/support/peer_support.h"

#include <fstream>

#include "modules/video_decoder/support/stream_maker.h"

namespace Mirn::TestUtil {

bool write_peer_frames(const std::string& file) {
    StreamSpec spec;
    spec.width = 192;
    spec.height = 64;
    spec.frames = 30;
    spec.gop = 10;
    const CodedStream coded = make_stream(spec);
    if (!coded.ok) return false;
    std::ofstream out(file, std::ios::binary);
    for (const auto& packet : coded.packets) {
        const uint32_t n = static_cast<uint32_t>(packet.size());
        const uint8_t length[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                                   static_cast<uint8_t>(n >> 24)};
        out.write(reinterpret_cast<const char*>(length), 4);
        out.write(reinterpret_cast<const char*>(packet.data()), static_cast<std::streamsize>(packet.size()));
    }
    return static_cast<bool>(out);
}

Config::EntitySettings remote_streamer_record(uint16_t port) {
    Config::EntitySettings record;
    record.id = "Streamer";
    record.type = Config::EntityType::remote_streamer;
    Config::LinkSettings link;
    link.mode = Config::LinkMode::receiver;
    link.receive_port = port;
    link.bind_ip = "127.0.0.1";
    link.p2p_settings.enable = false;
    Config::RemoteStreamerSettings& s = record.typeData.remote_streamer;
    s.net_settings.links = {link};
    s.stream.typeData.video.image_transfer.nvdec_codec = Config::NvdecCodec::h264;
    s.stream.typeData.video.image_transfer.black_frame_timeout_ms = 60000.0f;
    return record;
}

}  // namespace Mirn::TestUtil
