// Writes the seed files of a configurator fuzz target into a folder.
//   messages (the default): every message variant and event kind as a body, as a datagram, and
//     as a run of frames (with a piece-size byte in front) holding both streamer messages, a
//     frame cut short and an empty body.
//   player_frames: a piece-size byte and runs of player frames of every variant, one with a
//     zero-length frame and one announcing more than the limit.
//   udp_drain: steps of (clock tick, length, datagram): a new player's numbering from 64511
//     through its 27th datagram, a wrap from 65535 to 0, repeats, and silences of exactly 5 s
//     and more.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "configurator/configurator_frames.h"
#include "configurator/configurator_messages.h"
#include "fuzz/seed_file.h"

using namespace Mirn::configurator;

namespace {

const std::vector<PlayerToStreamerMessage>& player_messages() {
    static const std::vector<PlayerToStreamerMessage> players = {
        player::ViewConfig{1280, 720, 8.0f},
        player::ViewClosed{},
        player::Mouse{100, 200, true, false, true},
        player::GuiEvents{{gui::Key{65, 30, 1, 0}, gui::MouseButton{0, 1, 2}, gui::Scroll{0.5, -1.0}, gui::Char{0x20AC}}},
        player::Clipboard{"clip \xc3\xa9"},
    };
    return players;
}

bool player_frames(const std::function<void(const std::string&, const std::vector<uint8_t>&)>& write) {
    bool ok = true;
    for (uint8_t piece : {uint8_t{0}, uint8_t{6}, uint8_t{63}}) {
        std::vector<uint8_t> run = {piece};
        for (const PlayerToStreamerMessage& m : player_messages()) ok = write_player_frame(&run, m) && ok;
        write("player_run_" + std::to_string(piece), run);
    }
    std::vector<uint8_t> zero = {5};
    ok = write_player_frame(&zero, player::ViewConfig{640, 480, 0.0f}) && ok;
    zero.insert(zero.end(), {0, 0, 0, 0});
    ok = write_player_frame(&zero, player::ViewClosed{}) && ok;
    write("player_zero_length", zero);
    std::vector<uint8_t> many = {63};
    player::GuiEvents events;
    for (uint32_t c = 0; c < 200; ++c) events.events.push_back(gui::Char{c});
    ok = write_player_frame(&many, events) && ok;
    ok = write_player_frame(&many, events) && ok;
    write("player_events_twice", many);
    write("player_too_long", {1, 0x01, 0x00, 0x00, 0x01, 0});
    return ok;
}

void udp_drain(const std::function<void(const std::string&, const std::vector<uint8_t>&)>& write) {
    auto step = [](std::vector<uint8_t>* run, uint8_t tick, const PlayerToStreamerUdpMessage& m) {
        const std::vector<uint8_t> datagram = encode_message(m);
        run->push_back(tick);
        run->push_back(static_cast<uint8_t>(datagram.size()));
        run->insert(run->end(), datagram.begin(), datagram.end());
    };
    std::vector<uint8_t> newPlayer;
    for (uint16_t s = kFirstSequenceNo; s != static_cast<uint16_t>(kFirstSequenceNo + 30); ++s) {
        step(&newPlayer, 1, {s, player::Mouse{s, 0, false, false, false}});
    }
    write("udp_new_player", newPlayer);
    std::vector<uint8_t> wrap;
    for (uint16_t s : {uint16_t{32768}, uint16_t{65535}, uint16_t{0}, uint16_t{0}, uint16_t{65535}, uint16_t{1}}) {
        step(&wrap, 0, {s, player::ViewConfig{800, 600, 0.0f}});
    }
    write("udp_wrap_and_repeats", wrap);
    std::vector<uint8_t> silence;
    step(&silence, 0, {1, player::ViewConfig{800, 600, 0.0f}});
    step(&silence, 255, {1, player::ViewClosed{}});
    step(&silence, 1, {1, player::ViewClosed{}});
    step(&silence, 0, {2, player::Clipboard{"back"}});
    write("udp_silence", silence);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s [messages|player_frames|udp_drain] <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[argc - 1];
    const std::string target = argc == 3 ? argv[1] : "messages";
    bool ok = true;
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        ok = Mirn::FuzzInput::write_seed_file(folder, name, bytes) && ok;
    };
    if (target == "player_frames") return player_frames(write) && ok ? 0 : 1;
    if (target == "udp_drain") {
        udp_drain(write);
        return ok ? 0 : 1;
    }
    if (target != "messages") return 2;
    const std::vector<PlayerToStreamerMessage>& players = player_messages();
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
