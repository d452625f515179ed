#pragma once
// Mirn::ImageFilter: post-processing of one video texture per frame on the GPU: sharpening,
// blurring that keeps edges, plain blurring, a bilateral blur, a median ("mean") blur and a
// temporal motion blur that mixes in the previous frame's blur where the picture changes. Each
// frame transfer owns one; when its stream asks for a filter it calls apply() with the freshly
// uploaded frame and shows outputTexture() instead.
//
// All passes are full-screen draws of the built-in mesh "full_render_quad" with the shaders
// "filter_blur", "filter_sharpen", "filter_edge_sharp", "filter_bilateral", "filter_mean" and
// "filter_motion_blur". Render thread only. The caller turns blending off before apply() and
// restores its viewport afterwards.

#include <memory>
#include <string>
#include <vector>

#include "graphics/texture/texture.h"

namespace Mirn {

class MeshFactory;
class ShaderFactory;
// The stream's filter settings, `filter` of its image transfer settings (generated records).
namespace Config {
struct FilterSettings;
enum class FilterType : int32_t;
enum class BlurKernel : int32_t;
}  // namespace Config

// Two-direction passes run per call at most; the editor offers 1 to 10.
inline constexpr int32_t kMaxFilterPasses = 10;

// The two source lines put before "filter_blur" for a kernel: "#define M <taps per side + 1>"
// and the weights array (centre first). No lines for a value outside the enumeration.
std::vector<std::string> blur_kernel_defines(Config::BlurKernel kernel);

// The display names of the filter's enumerations (filter_type_display_name,
// blur_kernel_display_name) are the settings helpers' ones.

class ImageFilter {
public:
    ImageFilter();
    ~ImageFilter();
    ImageFilter(ImageFilter&&) noexcept;
    ImageFilter& operator=(ImageFilter&&) noexcept;

    // Takes the quad and the shaders from the factories; the shader factory must outlive the
    // filter (it makes the blur again when the kernel changes).
    static ImageFilter create(MeshFactory& meshes, ShaderFactory& shaders);
    bool valid() const { return impl_ != nullptr; }
    // Runs the passes for `input`; the result stays in the output texture until the next call.
    // `passes` is clamped into 1..kMaxFilterPasses.
    void apply(const Config::FilterSettings& settings, Texture input);
    Texture outputTexture() const;
    void destroy();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
