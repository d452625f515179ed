// Preprocessing a video shader of typical size: a 200-line body with an 8-way #for loop and an
// include, as every program build and rebuild does once per stage.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "graphics/shader/shader_preprocessor.h"

namespace {

std::string source() {
    std::string text = "#version 450\n#define VIDEO_NO 8\n#include \"video_pixel_id.glsl\"\n";
    for (int i = 0; i < 200; ++i) text += "    vec4  value" + std::to_string(i) + " =  texture(tex, uv)  *  0.5;\n";
    text += "#for($i, 0, VIDEO_NO)\nvideo_uvs[$i] = video_view_projection_matrices[$i] * model_pos_;\n#endfor\n";
    return text;
}

void BM_PreprocessShader(benchmark::State& state) {
    const std::string text = source();
    for (auto _ : state) {
        std::vector<std::string> includes;
        benchmark::DoNotOptimize(Mirn::preprocess_shader(text, includes, false));
    }
}
BENCHMARK(BM_PreprocessShader);

}  // namespace

BENCHMARK_MAIN();
