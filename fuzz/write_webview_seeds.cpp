// Writes the seed files of one web view fuzz target into a folder (its corpus):
//   mirn_write_webview_seeds <command|frames> <folder>
// command: every command as the plug-in writes it, the forms the reader also takes (bare and
// null variants, records as arrays, unknown members) and a few faulty texts; frames: byte
// streams of several framed commands, with a piece size byte in front.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/seed_file.h"
#include "plugins/webview/ipc_message/framing.h"
#include "plugins/webview/ipc_message/messages.h"

namespace {

using namespace Mirn::Webview;

std::vector<std::string> command_texts() {
    std::vector<std::string> out;
    const std::vector<WebviewCommand> commands = {
        Setup{"img_a", "img_b", "lock_a", "lock_b", "counter", 1920, 1080},
        MouseState{-3, 700},
        Events{{KeyEvent{65, 38, 1, 1}, MouseButtonEvent{0, 1, 0}, ScrollEvent{0.5, -1.5}, CharEvent{0x1F600},
                FramebufferResizeEvent{{640, 480}}, WindowResizeEvent{{1, 2}}, WindowPosEvent{{-5, 5}},
                WindowFocusEvent{true}, TouchInputEvent{2, Move{}, {1.25f, -3.5f}}, ShutdownEvent{}}},
        Navigate{"https://example.com/a?b=\xc3\xa9"},
        NavigateBack{}, NavigateForward{}, Refresh{}, RefreshWithoutCache{}, Heartbeat{}, Quit{}, ZoomIn{}, ZoomOut{},
        ZoomReset{}, Focused{true}};
    for (const WebviewCommand& c : commands) out.push_back(write_command(c));
    for (const char* text : {R"({"Quit":null})", R"({"Setup":["a","b","c","d","e",1,1]})",
                             R"({"Setup":{"x":[{"y":null}],"image_a":"a","image_b":"b","image_lock_a":"c",)"
                             R"("image_lock_b":"d","image_update_counter":"e","width":2,"height":3}})",
                             R"({"Events":{"events":[]}})", R"("Focused")", R"({"Quit":0})", R"({"Heartbeat":null,"Quit":null})",
                             R"({"Events":{"events":[{"CharEvent":{"c":-1}}]}})", "\"Qu\\u0069t\"", ""}) {
        out.emplace_back(text);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <command|frames> <folder>\n", argv[0]);
        return 2;
    }
    const std::string_view target = argv[1];
    const std::string folder = argv[2];
    const std::vector<std::string> texts = command_texts();
    std::vector<std::string> seeds;
    if (target == "command") {
        seeds = texts;
    } else if (target == "frames") {
        std::string all;
        for (const std::string& t : texts) all += frame_command(t);
        for (const char piece : {'\x00', '\x03', '\x3f'}) {
            seeds.push_back(std::string(1, piece) + all);
            seeds.push_back(std::string(1, piece) + frame_command(texts[0]) + frame_command(texts[14]));
        }
        seeds.push_back(std::string("\x07\x01\x00\x00\x01", 5));  // a length beyond the bound
    } else {
        std::fprintf(stderr, "unknown target %s\n", argv[1]);
        return 2;
    }
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::vector<uint8_t> bytes(seeds[i].begin(), seeds[i].end());
        if (!Mirn::FuzzInput::write_seed_file(folder, "seed_" + std::to_string(i), bytes)) return 1;
    }
    return 0;
}
