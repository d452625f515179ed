#pragma once
// Three-dimensional colour look-up tables: the reader of ".cube" text files, the identity table
// the renderers start with, and the 3D texture the video programs sample (their USE_LUT stage).
// Reading and parsing: any thread. Tables with textures: render thread only (GL).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/texture/texture.h"

namespace Mirn {

class Engine;
class Shader;
namespace Config {
struct PanoramaVideoSettings;
}

// The parsed contents of a table file: size N along each axis and N * N * N entries of three
// floats (red index fastest, then green, then blue).
struct LutData {
    int32_t size = 0;
    std::vector<float> data;
};

// The statements of a table file. Empty on any fault, with its reason logged at error level.
// A table must have at least 2 entries per axis (the shaders divide by N - 1 between them).
std::optional<LutData> parse_lut_text(std::string_view text);

class Lut {
public:
    // Empty for a missing file (silently) and for any file that does not read or parse (logged).
    static std::unique_ptr<Lut> fromPath(const std::string& path);
    // N = 32, entry (r, g, b) = (r, g, b) / 32.
    static std::unique_ptr<Lut> createIdentity();
    // The 3D texture around parsed contents (validated: 2 <= N <= 256, N^3 * 3 floats).
    static std::unique_ptr<Lut> fromData(LutData data);

    const TextureHandle3d& texture() const { return texture_; }
    int32_t size() const { return size_; }
    const std::vector<float>& data() const { return data_; }

private:
    int32_t size_ = 0;
    std::vector<float> data_;
    TextureHandle3d texture_;
};

// The renderers' table slot filled from the settings: the `lut` path resolved against the
// project folder; empty when `use_lut` is off or the file gives no table.
std::unique_ptr<Lut> load_video_lut(const Config::PanoramaVideoSettings& settings, Engine* engine);

// The stage's uniforms `lut`, `lut_size`, `lut_contribution`: only with `use_lut` on, the
// program built with the stage and a table loaded.
void set_lut_uniforms(Shader& shader, const Config::PanoramaVideoSettings& settings, bool programHasLut,
                      const Lut* lut);

}  // namespace Mirn
