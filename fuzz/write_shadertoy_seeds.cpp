// Writes the seed files of the Shadertoy reply fuzz target into a folder (its corpus):
//   mirn_write_shadertoy_seeds <folder>
// Each seed is one byte (how the reply is cut) and a reply: whole ones in object and array form,
// with keys of no field, and the refused shapes.

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/seed_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mirn_write_shadertoy_seeds <folder>\n");
        return 2;
    }
    const std::string input =
        R"({"id":1,"src":"/media/a.png","ctype":"texture","channel":0,"sampler":{"filter":"mipmap","wrap":"repeat",)"
        R"("vflip":"true","srgb":"false","internal":"byte"}})";
    const std::vector<std::string> replies = {
        R"({"Shader":{"ver":"0.1","info":{"id":"x","tags":["a"]},"renderpass":[{"inputs":[)" + input +
            R"(],"outputs":[{"id":37,"channel":0}],"code":"void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }","type":"image"}]}})",
        R"([[[[[[1,"s","c",2,["f","w","v","s","i"]]],[[3,4]],"code\u0000\n","image"]]]])",
        R"({"Shader":{"renderpass":[]}})",
        R"({"shader":{"renderpass":[]},"Shader":[]})",
        R"({"Shader":{"renderpass":[{"inputs":[],"outputs":[[3]],"code":"","type":""}]}} x)",
        R"({"Shader":{"renderpass":[{"inputs":[{"id":2147483648}],"outputs":[],"code":1.0,"type":"3"}]},})",
        "<html><body>Not found</body></html>",
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[{\"a\":\"\\ud83d\\ude00\"}]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
    };
    for (size_t i = 0; i < replies.size(); ++i) {
        std::vector<uint8_t> bytes{static_cast<uint8_t>(i * 5)};
        bytes.insert(bytes.end(), replies[i].begin(), replies[i].end());
        if (!Mirn::FuzzInput::write_seed_file(argv[1], "reply_" + std::to_string(i), bytes)) {
            std::fprintf(stderr, "cannot write into %s\n", argv[1]);
            return 1;
        }
    }
    return 0;
}
