/*
 * Runs an image through one of several GPU filters by drawing a quad into off-screen textures.
 * Each filter starts with one or more two-step passes, vertical then horizontal, that bounce
 * between two work textures. The plain filters send their last pass straight to the output, while
 * the others keep the blur aside and combine it with the untouched input in a final draw. Textures
 * follow the input's size and the blur program follows the chosen kernel, both remade on change,
 * so apply has to run before the output is fetched.
 */
#include "graphics/texture/image_filter.h"

#include <algorithm>

#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"

namespace Mirn {

using Config::BlurKernel;
using Config::FilterSettings;
using Config::FilterType;

// Returns source lines that fix the kernel at compile time, so another kernel needs another
// program. M counts the centre and the taps on one side. With gaussian5, M is 3 and five taps are
// weighed: 0.375 + 2 * (0.25 + 0.0625) = 1, so overall brightness is kept.
std::vector<std::string> blur_kernel_defines(BlurKernel kernel) {
    // weights[0] is the centre tap, weights[i] each of the two taps at distance i. Box kernels
    // weigh all 2M - 1 taps alike; Gaussian ones use the binomial row of order 2M - 2 over its
    // sum (gaussian15: 3432, 3003, 2002, 1001, 364, 91, 14, 1 over 16384).
    switch (kernel) {
        case BlurKernel::box3:
            return {"#define M 2", "const float weights[M] = float[M] (0.3333333, 0.3333333);"};
        case BlurKernel::box5: return {"#define M 3", "const float weights[M] = float[M] (0.2, 0.2, 0.2);"};
        case BlurKernel::box7:
            return {"#define M 4", "const float weights[M] = float[M] (0.1428571, 0.1428571, 0.1428571, 0.1428571);"};
        case BlurKernel::box9:
            return {"#define M 5",
                    "const float weights[M] = float[M] (0.1111111, 0.1111111, 0.1111111, 0.1111111, 0.1111111);"};
        case BlurKernel::box15:
            return {"#define M 8",
                    "const float weights[M] = float[M] (0.06666666666666666667f, 0.06666666666666666667f, "
                    "0.06666666666666666667f, 0.06666666666666666667f, 0.06666666666666666667f, "
                    "0.06666666666666666667f, 0.06666666666666666667f, 0.06666666666666666667f);"};
        case BlurKernel::gaussian3:
            return {"#define M 2", "const float weights[M] = float[M] (0.5000000000, 0.2500000000);"};
        case BlurKernel::gaussian5:
            return {"#define M 3", "const float weights[M] = float[M] (0.3750000000, 0.2500000000, 0.06250000000);"};
        case BlurKernel::gaussian7:
            return {"#define M 4",
                    "const float weights[M] = float[M] (0.3125000000, 0.2343750000, 0.09375000000, 0.01562500000);"};
        case BlurKernel::gaussian9:
            return {"#define M 5",
                    "const float weights[M] = float[M] (0.2734375000, 0.2187500000, 0.1093750000, 0.03125000000, "
                    "0.003906250000);"};
        case BlurKernel::gaussian15:
            return {"#define M 8",
                    "const float weights[M] = float[M] (0.2094726563, 0.1832885742, 0.1221923828, 0.06109619141, "
                    "0.02221679688, 0.005554199219, 0.0008544921875, 0.00006103515625);"};
        default: return {};
    }
}

namespace {

// Clamping to the edge makes taps that fall outside the image repeat its border pixel instead of
// wrapping to the opposite side. The format has no alpha, so transparency is not carried through.
Texture work_texture(Vec2i size, TextureFilter filter) {
    return Texture::create(size, TextureType::Tex2d, TextureFormat::RGB, filter, TextureWrap::ClampToEdge);
}

}  // namespace

struct ImageFilter::Impl {
    ShaderFactory* shaders = nullptr;  // remakes the blur when the stream picks another kernel
    Fbo fbo;
    Mesh quad;
    BlurKernel blurKernel = BlurKernel::box3;
    Shader blur, sharpen, edgeSharp, bilateral, mean, motionBlur;
    Texture workA;         // first-direction result of every pass
    Texture workB;         // result of a whole pass; the blur for the later stages
    Texture previousBlur;  // the blur of the previous call (motion blur)
    Texture output;

    // Relies on apply having bound the framebuffer and set the viewport. The shader's inputs must
    // be set beforehand, and the destination must not be one of them, as GL leaves reading a
    // texture while drawing into it undefined.
    void draw(Shader& shader, const Texture& destination) {
        fbo.attachTexture(TargetAttachment::Color, destination, CubeFace::None, 0);
        quad.draw(shader);
    }

    // Vertical step into workA, then horizontal step into `destination`.
    void twoDirectionPass(Shader& shader, const Texture& source, const Texture& destination) {
        // The result of the first step rests in workA, so source and destination may both be workB
        // without a texture being read while it is drawn into. For the same reason neither of them
        // may be workA.
        shader.setTexture("tex", source);
        shader.setVec2("direction", {0.0f, 1.0f});
        draw(shader, workA);
        shader.setTexture("tex", workA);
        shader.setVec2("direction", {1.0f, 0.0f});
        draw(shader, destination);
    }

    // `passes` passes, the first reading the input and the others workB; each writes workB but
    // the last writes `last`.
    void passes(Shader& shader, const Texture& input, int32_t count, const Texture& last) {
        // With count 3 the chain is input to workB, workB to workB, then workB to last, each by
        // way of workA. With count 1 it is input to last directly and workB is left alone unless
        // it is last. A count of 0 would draw nothing.
        for (int32_t i = 0; i < count; ++i) {
            twoDirectionPass(shader, i == 0 ? input : workB, i + 1 == count ? last : workB);
        }
    }
};

// These are defined after Impl because unique_ptr needs the complete type to delete it.
ImageFilter::ImageFilter() = default;
ImageFilter::~ImageFilter() = default;
ImageFilter::ImageFilter(ImageFilter&&) noexcept = default;
ImageFilter& ImageFilter::operator=(ImageFilter&&) noexcept = default;

ImageFilter ImageFilter::create(MeshFactory& meshes, ShaderFactory& shaders) {
    ImageFilter filter;
    filter.impl_ = std::make_unique<Impl>();
    Impl& impl = *filter.impl_;
    // Held as a plain pointer, so the factory has to outlive this filter: apply calls it again
    // when the kernel changes.
    impl.shaders = &shaders;
    impl.quad = meshes.instanceVertTex("full_render_quad");
    impl.blur = shaders.instanceVertFrag("filter_blur", {}, blur_kernel_defines(impl.blurKernel));
    impl.sharpen = shaders.instanceVertFrag("filter_sharpen");
    impl.edgeSharp = shaders.instanceVertFrag("filter_edge_sharp");
    impl.bilateral = shaders.instanceVertFrag("filter_bilateral");
    impl.mean = shaders.instanceVertFrag("filter_mean");
    impl.motionBlur = shaders.instanceVertFrag("filter_motion_blur");
    // One-pixel placeholders, replaced by apply as soon as an input of another size arrives.
    impl.workA = work_texture({1, 1}, TextureFilter::Nearest);
    impl.workB = work_texture({1, 1}, TextureFilter::Nearest);
    impl.previousBlur = work_texture({1, 1}, TextureFilter::Nearest);
    impl.output = work_texture({1, 1}, TextureFilter::Nearest);
    return filter;
}

void ImageFilter::apply(const FilterSettings& settings, Texture input) {
    Impl& impl = *impl_;
    const Vec2i size = input.size();
    // The four textures are made together, so the output's size speaks for all of them. Only the
    // output takes the input's filter; the work textures are sampled with Nearest.
    if (!impl.output.valid() || impl.output.size() != size) {
        impl.workA = work_texture(size, TextureFilter::Nearest);
        impl.workB = work_texture(size, TextureFilter::Nearest);
        impl.previousBlur = work_texture(size, TextureFilter::Nearest);
        impl.output = work_texture(size, input.filter());
    }
    // Remembering the kernel in use avoids asking the factory for a program on each call.
    if (settings.blur_kernel != impl.blurKernel) {
        impl.blurKernel = settings.blur_kernel;
        impl.blur = impl.shaders->instanceVertFrag("filter_blur", {}, blur_kernel_defines(impl.blurKernel));
    }
    // Out-of-range counts from a hand-edited settings file: zero passes would leave the output
    // (or the blur the later stages read) stale, thousands would stall the frame.
    const int32_t passes = std::clamp(settings.passes, 1, kMaxFilterPasses);

    impl.fbo.attachTexture(TargetAttachment::Color, impl.output, CubeFace::None, 0);
    set_viewport_size(size);
    impl.fbo.bind(true);
    switch (settings.filter_type) {
        case FilterType::sharpen:
            // The blur goes to workB, not to the output, because the final draw reads it together
            // with the unblurred input while writing the output.
            impl.passes(impl.blur, input, passes, impl.workB);
            impl.sharpen.setTexture("blur_tex", impl.workB);
            impl.sharpen.setTexture("src_tex", input);
            impl.sharpen.setFloat("amount", settings.sharpen_amount);
            impl.draw(impl.sharpen, impl.output);
            break;
        case FilterType::blur_with_edges:
            impl.passes(impl.blur, input, passes, impl.workB);
            impl.edgeSharp.setTexture("blur_tex", impl.workB);
            impl.edgeSharp.setTexture("src_tex", input);
            impl.edgeSharp.setFloat("amount", settings.sharpen_amount);
            impl.edgeSharp.setFloat("cutoff", settings.edge_cutoff);
            impl.draw(impl.edgeSharp, impl.output);
            break;
        // No later stage reads these results, so the last pass can write the output itself. The
        // kernel setting affects only the blur program; bilateral and mean use programs built
        // without it.
        case FilterType::blur: impl.passes(impl.blur, input, passes, impl.output); break;
        case FilterType::bilateral: impl.passes(impl.bilateral, input, passes, impl.output); break;
        case FilterType::mean: impl.passes(impl.mean, input, passes, impl.output); break;
        case FilterType::motion_blur:
            impl.passes(impl.blur, input, passes, impl.workB);
            impl.motionBlur.setTexture("tex", input);
            impl.motionBlur.setTexture("blur_tex", impl.workB);
            impl.motionBlur.setTexture("old_blur_tex", impl.previousBlur);
            impl.motionBlur.setFloat("sharpen_amount", settings.sharpen_amount);
            impl.draw(impl.motionBlur, impl.output);
            // Must follow the draw, which still needs the earlier blur; copied sooner, both blur
            // inputs would be the same picture. No other filter type updates previousBlur, so
            // after a switch away and back at the same size it holds the blur of the last
            // motion-blur call.
            impl.previousBlur.copyFrom(impl.workB);  // this call's blur is the next call's old one
            break;
        default: break;
    }
    impl.fbo.unbind();
    // Drawing fills only the attached level, so the smaller ones have to be rebuilt from it after
    // each call.
    if (impl.output.filter() == TextureFilter::Mipmap) impl.output.generateMipmaps();
}

// A change of input size replaces the output texture, so fetch it again after apply instead of
// keeping an earlier one.
Texture ImageFilter::outputTexture() const { return impl_->output; }

// Leaves the filter as if default-constructed: apply and outputTexture dereference impl_ and must
// not be called until a newly created filter is assigned.
void ImageFilter::destroy() { impl_.reset(); }

}  // namespace Mirn
