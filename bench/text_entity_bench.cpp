// The Text entity's rebuild: a 1,000-character text at 128 px laid out and rasterised by us
// against stb_truetype's own rasterisation of the same glyphs at the same sub-pixel places (the
// CPU part), and the whole rebuild with its GPU passes (without glow and with a glow of 3).

#include <benchmark/benchmark.h>
#include <stb_truetype.h>

#include <cmath>

#include "bench_gl.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/text/text.h"
#include "entity/text/text_font.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl/global.h"
#include "mirn_resources/embedded_files.h"
#include "utils/thread.h"

namespace {

using namespace Mirn;

std::string thousand_characters() {
    const std::string line = "The quick brown fox jumps over the lazy dog; 0123456789 AVAWAY Tj! ";
    std::string out;
    while (out.size() < 1000) {
        out += line;
        if (out.size() % 200 < line.size()) out += '\n';
    }
    out.resize(1000);
    return out;
}

TextFont built_in_font() {
    const Slice<const uint8_t> ttf = load_embedded_resource("DejaVuSans.ttf");
    TextFont font;
    font.load(std::vector<uint8_t>(ttf.begin(), ttf.end()), 0);
    return font;
}

void BM_TextRasterise1000Chars(benchmark::State& state) {
    const TextFont font = built_in_font();
    const std::string text = thousand_characters();
    for (auto _ : state) benchmark::DoNotOptimize(rasterise_text(font, text, 128.0f, 1 << 20));
}
BENCHMARK(BM_TextRasterise1000Chars)->Unit(benchmark::kMillisecond);

// stb_truetype alone: the same glyph bitmaps at the same scale and sub-pixel shifts, nothing placed.
void BM_StbGlyphBitmaps1000Chars(benchmark::State& state) {
    const TextFont font = built_in_font();
    const auto* info = static_cast<const stbtt_fontinfo*>(font.info());
    const std::string text = thousand_characters();
    const TextRaster layout = rasterise_text(font, text, 128.0f, 1 << 20);
    const float scale = stbtt_ScaleForPixelHeight(info, 128.0f);
    for (auto _ : state) {
        float x = static_cast<float>(layout.margin);
        for (const TextGlyph& g : layout.glyphs) {
            if (g.codepoint == '\n') {
                x = static_cast<float>(layout.margin) + g.left_bearing;
                continue;
            }
            int w = 0, h = 0, xo = 0, yo = 0;
            unsigned char* bitmap =
                stbtt_GetCodepointBitmapSubpixel(info, scale, scale, x - std::floor(x), 0.0f, g.codepoint, &w, &h, &xo, &yo);
            benchmark::DoNotOptimize(bitmap);
            stbtt_FreeBitmap(bitmap, nullptr);
            x += g.advance + g.kerning;
        }
    }
}
BENCHMARK(BM_StbGlyphBitmaps1000Chars)->Unit(benchmark::kMillisecond);

// The entity's whole rebuild: layout and rasterisation, uploads and GPU passes, until GL is done.
void BM_TextRebuildWithGpuPasses(benchmark::State& state) {
    if (!bench_gl_ready()) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    if (get_thread_role() != kThreadRender) set_thread_info("bench render", kThreadRender);
    EngineConfig config;
    config.services.meshFactory = config.services.shaderFactory = true;
    config.placeholderTextures = true;
    Engine engine = Engine::New::createWith(config);
    Config::EntitySettings record;
    record.type = Config::EntityType::text;
    record.typeData.text().text = thousand_characters();
    record.typeData.text().glow_size = static_cast<int32_t>(state.range(0));
    record.typeData.text().glow_color = Vec4{0, 0, 1, 1};
    std::unique_ptr<Text> text = Text::createWithFontFolders(&engine, &record, {});
    for (auto _ : state) {
        text->markDirty();
        text->doUpdate(nullptr, nullptr);
        gl_finish();
    }
    state.counters["width"] = static_cast<double>(texture_size(text->outputTexture()).x);
    state.counters["height"] = static_cast<double>(texture_size(text->outputTexture()).y);
    text.reset();
}
BENCHMARK(BM_TextRebuildWithGpuPasses)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
