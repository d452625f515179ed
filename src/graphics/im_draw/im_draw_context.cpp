/*
 * Sets up the GPU objects that draw lists share and passes the arrays of finished lists on to new
 * ones. createWithFontSize() works in a fixed order: compile the shaders, link each program, read
 * its uniform locations, then build the font and the vertex layout. The two programs use the same
 * compiled vertex shader and so the same vertex array. takeBuffers() and recycleBuffers() share a
 * small stack of emptied array sets. The accessors read through the Impl without a check, so they
 * need a context that is not empty.
 */
#include "graphics/im_draw/im_draw_context.h"

#include <string>
#include <vector>

#include "graphics/im_draw/detail/im_draw_context_impl.h"
#include "graphics/im_draw/im_draw_environment.h"
#include "graphics/shader/shader_preprocessor.h"
#include "mirn_resources/embedded_files.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

// Stands in when the owner gives no environment: no pointer, video packing off.
class NoEnvironment final : public ImDrawEnvironment {
public:
    bool automaticVideoPacking() const override { return false; }
    // Left of and above pixel 0, so the pointer lies outside a window area that starts there.
    Vec2i cursorPosition() const override { return {-1, -1}; }
    Vec2i framebufferSize() const override { return {0, 0}; }
    int32_t viewLeftOffset() const override { return 0; }
    bool isMouseButtonDown(int32_t) const override { return false; }
    bool wasMouseButtonPressed(int32_t) const override { return false; }
};

// Lives in static storage because a context keeps only a plain pointer to its environment.
const NoEnvironment kNoEnvironment;

// Our own shaders must build: a failure is a broken build, reported with the numbered source.
void compile_builtin(Shd& shader, const char* name) {
    std::vector<std::string> includes;
    // GLSL wants the version directive before any other code, so it goes in front of the
    // preprocessed text and not through the preprocessor.
    const std::string text =
        "#version 450\n" + preprocess_shader(load_embedded_shader(name).source, includes, false, name);
    shader.source(text.c_str());
    if (!shader.compile()) {
        // Prints the very string that was compiled, so line numbers in the compile error refer to
        // this listing.
        print_shader_source(text);
        shader.printError(name);
        clean_exit("ImDraw fragment shader compilation failed", 1);
    }
}

// Locations belong to a linked program, so this runs once for each program after its link(). The
// four video placement fields are not set here; createWithFontSize() fills them for the second
// program.
ImDrawUniformLocations common_locations(const Prg& program) {
    ImDrawUniformLocations loc;
    loc.vp = program.getLocation("vp");
    loc.m = program.getLocation("m");
    loc.tex = program.getLocation("tex");
    loc.useTex = program.getLocation("use_tex");
    loc.tint = program.getLocation("tint");
    return loc;
}

// The embedded DejaVu Sans Bold (Debian's fonts-dejavu-core, embedded at build time) covers
// Latin-1 and Hebrew, the two scripts the program's own texts use, and the general punctuation
// they use beside them (the ellipsis of "Connecting…", dashes, quotes).
ImDrawFont default_font(float pixelSize) {
    const Slice<const uint8_t> ttf = load_embedded_resource("DejaVuSans-Bold.ttf");
    const ImDrawTtfData data{ttf.data, ttf.len};
    const ImDrawCodePointRange ranges[] = {{32, 255}, {1424, 1535}, {0x2010, 0x205E}};
    const Slice<const ImDrawCodePointRange> rangeList(ranges, 3);
    // One buffer goes with one list of three ranges, since the font loader refuses unequal counts.
    // The slices point at locals, which live until the call has returned.
    return ImDrawFont::createFromMultipleTtf(Slice<const ImDrawTtfData>(&data, 1),
                                             Slice<const Slice<const ImDrawCodePointRange>>(&rangeList, 1), pixelSize);
}

}  // namespace

ImDrawContext::Impl::Impl()
    : vertexShader(ShaderType::Vertex),
      fragmentShader(ShaderType::Fragment),
      videoPlacementFragmentShader(ShaderType::Fragment),
      program(false),
      videoPlacementProgram(false) {}

ImDrawContext::Impl::~Impl() {
    for (ImDrawBuffers& buffers : spareBuffers) buffers.free();
    imageFilter.destroy();
    latchTarget.destroy();
    latchTexture = Texture();
    // Assigning an empty font drops the old font's Impl and the atlas texture in it.
    defaultFont = ImDrawFont();
    vertexArray.destroy();
    positionBuffer.destroy();
    uvBuffer.destroy();
    colorBuffer.destroy();
    program.destroy();
    videoPlacementProgram.destroy();
    vertexShader.destroy();
    fragmentShader.destroy();
    videoPlacementFragmentShader.destroy();
}

namespace {

// Lists alive at once per context are few (each scene's, the gizmo's, one in the making).
constexpr size_t kMaxSpareBuffers = 4;

}  // namespace

// Hands out the set stored last. With none stored, the list starts from a default-constructed set
// and has to grow its own arrays.
ImDrawBuffers ImDrawContext::Impl::takeBuffers() {
    if (spareBuffers.empty()) return ImDrawBuffers{};
    ImDrawBuffers buffers = std::move(spareBuffers.back());
    spareBuffers.pop_back();
    return buffers;
}

// Takes the set over in either case: if five lists end before a new one is made, four sets are
// kept and the fifth is freed. Clearing comes before storing, so the next list never sees old
// vertices or states.
void ImDrawContext::Impl::recycleBuffers(ImDrawBuffers&& buffers) {
    if (spareBuffers.size() >= kMaxSpareBuffers) {
        buffers.free();
        return;
    }
    buffers.positions.clear();
    buffers.uvs.clear();
    buffers.colors.clear();
    buffers.states.clear();
    spareBuffers.push_back(std::move(buffers));
}

// Defaulted here and not in the header because std::unique_ptr needs the complete Impl to delete
// it.
ImDrawContext::ImDrawContext() = default;
ImDrawContext::~ImDrawContext() = default;
ImDrawContext::ImDrawContext(ImDrawContext&&) noexcept = default;
ImDrawContext& ImDrawContext::operator=(ImDrawContext&&) noexcept = default;

ImDrawContext ImDrawContext::createWithFontSize(ImageFilter imageFilter, const ImDrawEnvironment* environment,
                                                float fontPixelSize) {
    ImDrawContext context;
    // The Impl sits on the heap, so the reference below and pointers to its members stay good when
    // the handle is moved.
    context.impl_ = std::make_unique<Impl>();
    Impl& impl = *context.impl_;
    impl.environment = environment != nullptr ? environment : &kNoEnvironment;
    impl.imageFilter = std::move(imageFilter);

    compile_builtin(impl.vertexShader, "im_draw.vert");
    compile_builtin(impl.fragmentShader, "im_draw.frag");
    impl.program.attach(impl.vertexShader);
    impl.program.attach(impl.fragmentShader);
    const bool linked = impl.program.link();
    MIRN_ASSERT(linked);
    impl.locations = common_locations(impl.program);

    compile_builtin(impl.videoPlacementFragmentShader, "im_draw_vp.frag");
    impl.videoPlacementProgram.attach(impl.vertexShader);
    impl.videoPlacementProgram.attach(impl.videoPlacementFragmentShader);
    if (!impl.videoPlacementProgram.link()) {
        impl.videoPlacementProgram.printError();
        clean_exit("Shader linking failed", 1);
    }
    ImDrawUniformLocations& vp = impl.videoPlacementLocations;
    // Overwrites the whole struct, so it has to come before the four locations that only this
    // program adds.
    vp = common_locations(impl.videoPlacementProgram);
    vp.remoteStreamerVpId = impl.videoPlacementProgram.getLocation("remote_streamer_vp_id");
    vp.remoteStreamerId = impl.videoPlacementProgram.getLocation("remote_streamer_id");
    vp.videoPlacementTex = impl.videoPlacementProgram.getLocation("video_placement_tex");
    vp.useVideoPlacementTex = impl.videoPlacementProgram.getLocation("use_video_placement_tex");

    impl.defaultFont = default_font(fontPixelSize);
    MIRN_ASSERT(impl.defaultFont.valid());

    // One buffer per attribute, tightly packed: the last argument is the element size, 3 * 4 = 12,
    // 2 * 4 = 8 and 4 * 4 = 16 bytes. The indices 0, 1 and 2 must agree with the inputs of the
    // shared vertex shader.
    impl.vertexArray.addFloatAttribute(impl.positionBuffer, 0, 3, 0, 12);
    impl.vertexArray.addFloatAttribute(impl.uvBuffer, 1, 2, 0, 8);
    impl.vertexArray.addFloatAttribute(impl.colorBuffer, 2, 4, 0, 16);
    return context;
}

// Runs the Impl's destructor, which releases the GPU objects; on an empty handle it does nothing.
void ImDrawContext::destroy() { impl_.reset(); }

const ImDrawFont& ImDrawContext::defaultFont() const { return impl_->defaultFont; }

const ImDrawEnvironment& ImDrawContext::environment() const { return *impl_->environment; }

int64_t ImDrawContext::vertexUploadCount() const { return impl_->vertexUploads; }

}  // namespace Mirn
