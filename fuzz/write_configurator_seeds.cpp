// Writes the seed files of the configurator message fuzz target into a folder: every message
// variant and event kind as a body, as a datagram, and as a run of frames (with a piece-size
// byte in front) holding both streamer messages, a frame cut short and an empty body.

#include <cstdio>
#include <string>
#include <vector>

#include "configurator/configurator_frames.h"
#include "configurator/configurator_messages.h"
#include "fuzz/seed_file.h"

using namespace Mirn::configurator;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        ok = Mirn::FuzzInput::write_seed_file(folder, name, bytes) && ok;
    };
    const PlayerToStreamerMessage players[] = {
        player::ViewConfig{1280, 720, 8.0f},
        player::ViewClosed{},
        player::Mouse{100, 200, true, false, true},
        player::GuiEvents{{gui::Key{65, 30, 1, 0}, gui::MouseButton{0, 1, 2}, gui::Scroll{0.5, -1.0}, gui::Char{0x20AC}}},
        player::Clipboard{"clip \xc3\xa9"},
    };
    int i = 0;
    uint16_t sequence = kFirstSequenceNo;
    for (const PlayerToStreamerMessage& m : players) {
        write("player_" + std::to_string(i), encode_message(m));
        for (const auto& datagram : player_datagrams(m, &sequence)) write("datagram_" + std::to_string(i), datagram);
        ++i;
    }
    const StreamerToPlayerMessage video = streamer::VideoFrame{FrameCodec::H265, {0, 0, 0, 1, 0x40, 1, 2, 3}};
    const StreamerToPlayerMessage clip = streamer::Clipboard{"abc"};
    write("streamer_video", encode_message(video));
    write("streamer_clipboard", encode_message(clip));
    write("udp_clipboard", encode_message(StreamerToPlayerUdpMessage{"abc"}));

    std::vector<uint8_t> run = {7};  // pieces of 8 bytes
    ok = write_streamer_frame(&run, clip) && ok;
    ok = write_streamer_frame(&run, video) && ok;
    std::vector<uint8_t> third;
    ok = write_streamer_frame(&third, clip) && ok;
    run.insert(run.end(), third.begin(), third.begin() + 6);
    write("frames_two_and_a_half", run);
    write("frames_empty_body", {0, 0, 0, 0, 0, 1});
    write("frames_too_long", {3, 0x01, 0x10, 0, 0, 0});
    return ok ? 0 : 1;
}
