#pragma once
// The colour pipeline the video renderers share: the tone curve (a cubic Bezier over four
// points, looked up per pixel in a 256 x 1 float texture), the compile-time switches of the
// optional stages with the define lines they become, and the uniforms of the colour stages.
// The GLSL side is src/shaders/video_color.glsl. Render thread (the curve maths: any thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/texture/texture.h"
#include "math/vec.h"

namespace Mirn {

class Engine;
class EntityRegister;
class GuiOpenFile;
class Lut;
class MatteKey;
class Shader;
namespace Config {
struct CurveData;
struct MatteKeySettings;
struct PanoramaVideoSettings;
}  // namespace Config

namespace ColorCurve {
// The output level at input x: bisection over the Bezier parameter, `steps` halvings, then the
// curve's y there. x at or below 0 gives p1.y, at or above 1 p4.y.
float evaluate(float x, const Config::CurveData& curve, int32_t steps);
// Any of the eight coordinates differs by 0.00011920929 or more (NaN counts as different).
bool differs(const Config::CurveData& a, const Config::CurveData& b);
}  // namespace ColorCurve

// The curve texture of one renderer, made on first need and filled again only when the curve
// changed since the last upload.
class CurveTexture {
public:
    CurveTexture();
    // Uploads 256 samples of the curve when it differs from the last one uploaded; true then.
    bool refresh(const Config::CurveData& curve);
    const Texture& texture() const { return texture_; }
    int32_t uploads() const { return uploads_; }

private:
    Texture texture_;
    float last_[8] = {};  // the four points last uploaded; all zero before the first
    int32_t uploads_ = 0;
};

// The switches a program was built with. A renderer compares them with the settings every
// frame and rebuilds its programs when any differs.
struct VideoShaderFlags {
    bool curve = false;
    bool basicAdjustments = false;
    bool lut = false;  // use_lut with a loaded table
    bool matte = false;
    bool chromaKey = false;
    bool grayscale = false;
    bool operator==(const VideoShaderFlags&) const = default;
};

// The flags the settings ask for now.
VideoShaderFlags video_shader_flags(const Config::PanoramaVideoSettings& settings, bool lutLoaded, bool matteActive);

// "#define NAME value".
std::string shader_define(const char* name, int32_t value);

// Sets the colour-stage uniforms of a program: each stage only when the setting is on and the
// program has the stage (its flag). Basic adjustments: contrast, brightness, master_color_gains,
// hsv_adjustment; chroma key (key colour in 8-bit steps); the curve texture.
void set_video_color_uniforms(Shader& shader, const Config::PanoramaVideoSettings& settings,
                              const VideoShaderFlags& flags, const Texture& curveTexture);
// The key colour as uploaded: each channel to 8-bit steps (truncated, clamped).
Vec3 quantize_key_color(Vec3 color);

// Blending of premultiplied colour: source one, destination one minus source alpha.
void enable_premultiplied_blending();
void disable_blending();
// Draw into colour attachments 0 and 1 (the video-placement ids) or attachment 0 alone.
void select_draw_buffers(bool withPlacementIds);

// What a renderer's colour editor works on besides the settings, all owned by the renderer:
// the pending "Open LUT" dialog, the colour table slot and the matte key. Null members leave
// their controls out (the file picker needs the engine and the dialog).
struct VideoColorSlots {
    Engine* engine = nullptr;
    GuiOpenFile* lutDialog = nullptr;
    std::unique_ptr<Lut>* lut = nullptr;
    MatteKey* matte = nullptr;
};

// The colour stage of one renderer, the part all three renderers share: the switches its
// programs were built with, the tone-curve texture, the colour table slot (loaded from the
// settings at creation, replaced by the editor's "Open LUT"), the matte key and the editor's
// pending dialog. Render thread only. Empty (default or moved-from) it has no table or matte and
// sets nothing.
class VideoColorStage {
public:
    // The table the settings name, the matte key, and the switches the settings ask for now.
    static VideoColorStage create(Engine* engine, const Config::PanoramaVideoSettings& settings);
    VideoColorStage();
    ~VideoColorStage();
    VideoColorStage(VideoColorStage&&) noexcept;
    VideoColorStage& operator=(VideoColorStage&&) noexcept;

    // Once per frame, in the renderer's update: takes the switches the settings ask for now, uploads
    // the curve when it changed and loads a changed matte picture. True when the switches changed:
    // the renderer then rebuilds its programs.
    bool update(const Config::PanoramaVideoSettings& settings);
    const VideoShaderFlags& flags() const;
    // The stage's switch lines: USE_LUT, USE_BASIC_COLOR_ADJUSTMETS, USE_CHROMA_KEY, USE_CURVE,
    // USE_MATTE, GRAYSCALE. Without `withMatte` USE_MATTE is still defined (off): the shared
    // colour code tests it.
    std::vector<std::string> defines(bool withMatte = true) const;
    // The colour, table and (with `withMatte`) matte uniforms of a program built with defines().
    void setUniforms(Shader& program, const Config::PanoramaVideoSettings& settings, bool withMatte = true) const;
    const Texture& curveTexture() const;
    const Lut* lut() const;
    // The matte picture while the program has the stage; empty otherwise or before it loaded.
    Texture matteTexture(const Config::MatteKeySettings& settings) const;
    // What the colour editor works on (all null while empty).
    VideoColorSlots slots();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The "Color" section of the renderer editors; `extraControls` (may be empty) draws at the end
// of the open section. A table chosen with "Open LUT" becomes `lut` (relative to the project
// folder when it lies inside it) and is loaded into the slot; the renderer's next update
// rebuilds its programs with the table stage.
void draw_color_gui(Config::PanoramaVideoSettings* settings, const VideoColorSlots& slots,
                    std::function<void()> extraControls);
// The "Chroma Key" section of the renderer editors: the key's switch, the entity whose key is
// taken over (any panorama video of the register; none without a register), colour, HSV
// sensitivity and the three thresholds, which keep their order and a small gap while dragged.
// Returns whether the colour correction changed.
bool draw_chroma_key_gui(Config::PanoramaVideoSettings* settings, EntityRegister* entityRegister);
// Greyed "Stereo Mode" combo and closed "Color", "Chroma Key", "Matte Key" headers.
void draw_inactive_video_gui();

}  // namespace Mirn
