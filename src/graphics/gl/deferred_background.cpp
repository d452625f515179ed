#include "graphics/gl/deferred_background.h"

#include <glad/gl.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

#include "graphics/gl/global.h"
#include "graphics/gl/sample_uniform_view.h"

namespace Mirn {

namespace {

constexpr int32_t kDrawBuffers = 8;

// The innermost held background of this thread (the render thread; workers never hold one).
thread_local DeferredBackground* t_active = nullptr;
// How many CoveringDraws this thread holds.
thread_local int32_t t_covering = 0;

bool enabled(GLenum capability) { return glIsEnabled(capability) == GL_TRUE; }

void set_enabled(GLenum capability, bool on) {
    if (on) glEnable(capability);
    else glDisable(capability);
}

GLint integer(GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

std::array<GLboolean, 4> colour_mask() {
    std::array<GLboolean, 4> mask{};
    glGetBooleani_v(GL_COLOR_WRITEMASK, 0, mask.data());
    return mask;
}

bool all_written(const std::array<GLboolean, 4>& mask) {
    return mask[0] == GL_TRUE && mask[1] == GL_TRUE && mask[2] == GL_TRUE && mask[3] == GL_TRUE;
}

// A draw in the current state replaces the colour and depth of every sample it writes, and
// writes depth wherever it writes colour 0: what was under it cannot show.
bool draws_opaquely(GLint drawBuffer0) {
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    return glIsEnabledi(GL_BLEND, 0) == GL_FALSE && !enabled(GL_COLOR_LOGIC_OP) && enabled(GL_DEPTH_TEST) &&
           depthWrites == GL_TRUE && integer(GL_DEPTH_FUNC) == GL_GREATER && all_written(colour_mask()) &&
           integer(GL_DRAW_BUFFER0) == drawBuffer0;
}

// The switches the background's draw depends on (blending of colour 0 apart), read and set
// together.
constexpr GLenum kCapabilities[] = {
    GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_STENCIL_TEST, GL_FRAMEBUFFER_SRGB, GL_MULTISAMPLE,
    GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_SHADING, GL_SAMPLE_MASK, GL_DEPTH_CLAMP, GL_COLOR_LOGIC_OP,
    GL_POLYGON_OFFSET_FILL, GL_RASTERIZER_DISCARD, GL_CLIP_DISTANCE0, GL_CLIP_DISTANCE1, GL_CLIP_DISTANCE2,
    GL_CLIP_DISTANCE3, GL_CLIP_DISTANCE4, GL_CLIP_DISTANCE5, GL_CLIP_DISTANCE6, GL_CLIP_DISTANCE7};
constexpr size_t kDepthTest = 0;  // its place in kCapabilities

constexpr size_t capability_index(GLenum capability) {
    for (size_t i = 0; i < std::size(kCapabilities); ++i)
        if (kCapabilities[i] == capability) return i;
    return std::size(kCapabilities);
}
static_assert(capability_index(GL_DEPTH_TEST) == kDepthTest);

}  // namespace
namespace deferred_background_detail {
// The state around the background's own draw that it is drawn in and that is given back after.
struct Surroundings {
    GLint framebuffer = 0, program = 0, vertexArray = 0, depthFunc = GL_GREATER;
    GLint clipOrigin = GL_LOWER_LEFT, clipDepth = GL_ZERO_TO_ONE;
    std::array<GLint, 4> viewport{}, scissorBox{};
    std::array<GLfloat, 2> depthRange{};
    std::array<GLboolean, 4> colourMask{};
    std::array<GLint, kDrawBuffers> drawBuffers{};
    std::array<GLint, 2> polygonMode{GL_FILL, GL_FILL};
    std::array<bool, std::size(kCapabilities)> on{};
    GLboolean depthWrites = GL_TRUE;
    bool blend = false;

    static Surroundings read() {
        Surroundings s;
        s.framebuffer = integer(GL_DRAW_FRAMEBUFFER_BINDING);
        s.program = integer(GL_CURRENT_PROGRAM);
        s.vertexArray = integer(GL_VERTEX_ARRAY_BINDING);
        s.depthFunc = integer(GL_DEPTH_FUNC);
        s.clipOrigin = integer(GL_CLIP_ORIGIN);
        s.clipDepth = integer(GL_CLIP_DEPTH_MODE);
        glGetIntegerv(GL_VIEWPORT, s.viewport.data());
        glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox.data());
        glGetFloatv(GL_DEPTH_RANGE, s.depthRange.data());
        s.colourMask = colour_mask();
        for (size_t i = 0; i < s.drawBuffers.size(); ++i) s.drawBuffers[i] = integer(GL_DRAW_BUFFER0 + static_cast<GLenum>(i));
        glGetIntegerv(GL_POLYGON_MODE, s.polygonMode.data());
        for (size_t i = 0; i < s.on.size(); ++i) s.on[i] = enabled(kCapabilities[i]);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthWrites);
        s.blend = glIsEnabledi(GL_BLEND, 0) == GL_TRUE;
        return s;
    }

    void apply() const {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
        glUseProgram(static_cast<GLuint>(program));
        glBindVertexArray(static_cast<GLuint>(vertexArray));
        glDepthFunc(static_cast<GLenum>(depthFunc));
        glClipControl(static_cast<GLenum>(clipOrigin), static_cast<GLenum>(clipDepth));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
        glDepthRangef(depthRange[0], depthRange[1]);
        glColorMaski(0, colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
        if (framebuffer != 0) {
            std::array<GLenum, kDrawBuffers> buffers{};
            for (size_t i = 0; i < buffers.size(); ++i) buffers[i] = static_cast<GLenum>(drawBuffers[i]);
            glDrawBuffers(kDrawBuffers, buffers.data());
        } else {
            glDrawBuffer(static_cast<GLenum>(drawBuffers[0]));
        }
        glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode[0]));
        for (size_t i = 0; i < on.size(); ++i) set_enabled(kCapabilities[i], on[i]);
        glDepthMask(depthWrites);
        if (blend) glEnablei(GL_BLEND, 0);
        else glDisablei(GL_BLEND, 0);
    }
};
}  // namespace deferred_background_detail
using deferred_background_detail::Surroundings;
namespace {

// A covering draw (CoveringDraws) in the current state replaces the colour of every sample the
// held background would have drawn: no blending, logic op, depth or stencil test, nothing culled
// or clipped away, all of colour 0 written into the same draw buffers, viewport and scissor box
// (or none).
bool covers_opaquely(const Surroundings& held) {
    const Surroundings now = Surroundings::read();
    const auto on = [&](GLenum capability) { return now.on[capability_index(capability)]; };
    for (GLenum off : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_COLOR_LOGIC_OP, GL_SAMPLE_ALPHA_TO_COVERAGE,
                       GL_SAMPLE_MASK, GL_RASTERIZER_DISCARD, GL_CLIP_DISTANCE0, GL_CLIP_DISTANCE1, GL_CLIP_DISTANCE2,
                       GL_CLIP_DISTANCE3, GL_CLIP_DISTANCE4, GL_CLIP_DISTANCE5, GL_CLIP_DISTANCE6, GL_CLIP_DISTANCE7}) {
        if (on(off)) return false;
    }
    const size_t scissor = capability_index(GL_SCISSOR_TEST);
    const bool scissorAsHeld = !now.on[scissor] || (held.on[scissor] && now.scissorBox == held.scissorBox);
    return !now.blend && all_written(now.colourMask) && now.polygonMode[0] == GL_FILL && scissorAsHeld &&
           now.framebuffer == held.framebuffer && now.drawBuffers == held.drawBuffers && now.viewport == held.viewport;
}

// The stencil bit a covering layer marks the samples it wrote with (cleared with the depth).
constexpr GLint kLayerBit = 0x80;
// The query that counts a covering layer's samples (this thread's; made at the first layer).
thread_local GLuint t_layerQuery = 0;
// Whether the last covering layer measured on this thread covered its view: on a software
// rasteriser's multisampled target the next background then waits through its layer.
thread_local bool t_lastLayerCovered = true;
// The framebuffers whose stencil is not what their last stencil clear left (their next views,
// another eye or a second projection, do not clear it): a covering layer marked it inside
// `marks` (a viewport), or a plug-in drew into it with GL calls of its own, which may have
// written anything there. No layer is counted on them until their stencil is cleared.
struct WrittenStencil {
    GLint framebuffer = 0;
    bool layerMarks = false;
    std::array<GLint, 4> marks{};
};
thread_local std::vector<WrittenStencil> t_writtenStencils;

WrittenStencil* written_stencil(GLint framebuffer) {
    for (WrittenStencil& w : t_writtenStencils) {
        if (w.framebuffer == framebuffer) return &w;
    }
    return nullptr;
}

// Gives the bound draw framebuffer's stencil inside `rect` the cleared bit of a layer's marks back
// (the frame's clear cleared the stencil to 0), leaving every other bit and the GL state as they
// were.
void clear_layer_marks(const std::array<GLint, 4>& rect) {
    const GLint frontMask = integer(GL_STENCIL_WRITEMASK), backMask = integer(GL_STENCIL_BACK_WRITEMASK);
    const bool scissor = enabled(GL_SCISSOR_TEST);
    std::array<GLint, 4> box{};
    glGetIntegerv(GL_SCISSOR_BOX, box.data());
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect[0], rect[1], rect[2], rect[3]);
    glStencilMask(kLayerBit);
    const GLint zero = 0;
    glClearBufferiv(GL_STENCIL, 0, &zero);
    glStencilMaskSeparate(GL_FRONT, static_cast<GLuint>(frontMask));
    glStencilMaskSeparate(GL_BACK, static_cast<GLuint>(backMask));
    glScissor(box[0], box[1], box[2], box[3]);
    set_enabled(GL_SCISSOR_TEST, scissor);
}

}  // namespace

struct DeferredBackground::State {
    Surroundings held;  // as the background would have been drawn at once
    // On a software rasteriser's multisampled target: drawn at the first write, without the
    // depth test (the depth is still cleared everywhere then).
    bool untested = false;
    // The first covering layer drawn while the background was pending (CoveringLayer).
    bool layerOpen = false;      // measuring now
    bool layerMeasured = false;  // measured; its count waits in the query
    bool layerHeld = false;      // the background waits through the layer's draws
    bool layerDrew = false;      // a held layer drew: depth is no longer cleared everywhere
    bool layerAbandoned = false; // the background was due inside the layer: its stencil state waits
    int64_t needed = 0;          // every sample of the held viewport
    // The stencil state a covering layer's count replaces for its draws, both faces.
    struct Stencil {
        bool on = false;
        std::array<GLint, 2> func{}, ref{}, valueMask{}, fail{}, depthFail{}, depthPass{}, writeMask{};

        static Stencil read() {
            Stencil s;
            s.on = enabled(GL_STENCIL_TEST);
            const GLenum front[] = {GL_STENCIL_FUNC, GL_STENCIL_REF, GL_STENCIL_VALUE_MASK, GL_STENCIL_FAIL,
                                    GL_STENCIL_PASS_DEPTH_FAIL, GL_STENCIL_PASS_DEPTH_PASS, GL_STENCIL_WRITEMASK};
            const GLenum back[] = {GL_STENCIL_BACK_FUNC, GL_STENCIL_BACK_REF, GL_STENCIL_BACK_VALUE_MASK, GL_STENCIL_BACK_FAIL,
                                   GL_STENCIL_BACK_PASS_DEPTH_FAIL, GL_STENCIL_BACK_PASS_DEPTH_PASS, GL_STENCIL_BACK_WRITEMASK};
            std::array<GLint, 2>* fields[] = {&s.func, &s.ref, &s.valueMask, &s.fail, &s.depthFail, &s.depthPass, &s.writeMask};
            for (size_t i = 0; i < std::size(fields); ++i) {
                (*fields[i])[0] = integer(front[i]);
                (*fields[i])[1] = integer(back[i]);
            }
            return s;
        }
        void apply() const {
            set_enabled(GL_STENCIL_TEST, on);
            const GLenum faces[] = {GL_FRONT, GL_BACK};
            for (size_t f = 0; f < 2; ++f) {
                glStencilFuncSeparate(faces[f], static_cast<GLenum>(func[f]), ref[f], static_cast<GLuint>(valueMask[f]));
                glStencilOpSeparate(faces[f], static_cast<GLenum>(fail[f]), static_cast<GLenum>(depthFail[f]),
                                    static_cast<GLenum>(depthPass[f]));
                glStencilMaskSeparate(faces[f], static_cast<GLuint>(writeMask[f]));
            }
        }
    };
    Stencil stencil;  // given back when the layer ends
};

DeferredBackground::DeferredBackground(std::function<void()> draw, bool allowed) : draw_(std::move(draw)) {
    // Inside another deferral the depth buffer already holds the outer scene: the background
    // goes where it would have gone, drawn now.
    if (t_active != nullptr) t_active->drawBehind();
    GLfloat clearDepth = 1.0f;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
    const bool holdable = allowed && t_active == nullptr && clearDepth == 0.0f && integer(GL_DRAW_BUFFER0) != GL_NONE &&
                          glIsEnabledi(GL_BLEND, 0) == GL_FALSE && !enabled(GL_COLOR_LOGIC_OP) &&
                          enabled(GL_DEPTH_TEST) && integer(GL_DEPTH_FUNC) == GL_GREATER;
    if (!holdable) {
        if (draw_) draw_();
        return;
    }
    // A software rasteriser tests depth sample by sample on its slow path, the more so where
    // every test fails: held back behind opaque draws, the background would cost more than
    // drawn first. Over the cleared depth it passes the test everywhere, so it waits only for
    // the first write (which a covering draw may be) and is drawn then without the test: the
    // same samples, on the fast path.
    const bool untested = integer(GL_SAMPLES) > 1 && gl_renderer_is_software();
    state_ = new State;
    state_->held = Surroundings::read();
    state_->untested = untested;
    pending_ = true;
    outer_ = t_active;
    t_active = this;
}

DeferredBackground::~DeferredBackground() {
    drawBehind();
    if (t_active == this) t_active = outer_;
    delete state_;
}

void DeferredBackground::drawBehind() {
    if (!pending_) return;
    if (state_->layerOpen) {
        // Due before the layer ended (a draw of the tested kind that is not opaque): its count
        // would hold the background's own samples. Nothing is counted; the stencil test stays
        // until the layer ends.
        glEndQuery(GL_SAMPLES_PASSED);
        state_->layerOpen = false;
        state_->layerHeld = false;
        state_->layerAbandoned = true;
    }
    if (state_->layerMeasured) {
        // A layer that wrote every sample of the view, each once, hides all of the background.
        state_->layerMeasured = false;
        const bool covered = layerCount() >= state_->needed;
        t_lastLayerCovered = covered;
        if (covered) {
            pending_ = false;
            return;
        }
    }
    pending_ = false;  // the draw below goes through the hooks too
    const Surroundings now = Surroundings::read();
    Surroundings behind = state_->held;
    if (state_->untested && !state_->layerDrew) {
        behind.on[kDepthTest] = false;
    } else {
        // Only the samples whose depth is still the cleared 0: the background's own depth (it
        // does not write any) is put at 0 and tested for equality.
        behind.depthFunc = GL_EQUAL;
        behind.depthRange = {0.0f, 0.0f};
        behind.on[kDepthTest] = true;
    }
    behind.apply();
    if (draw_) draw_();
    now.apply();
}

void DeferredBackground::beforeDraw() {
    if (!pending_) return;
    const Surroundings& held = state_->held;
    // A draw into another framebuffer changes nothing of this one.
    if (integer(GL_DRAW_FRAMEBUFFER_BINDING) != held.framebuffer) return;
    if (state_->layerOpen && state_->layerHeld) {
        state_->layerDrew = true;  // an opaque draw of the layer: the background waits
        return;
    }
    if (t_covering > 0 && covers_opaquely(held)) {
        pending_ = false;  // hidden sample for sample: never drawn
        return;
    }
    if (state_->untested || !draws_opaquely(held.drawBuffers[0])) drawBehind();
}

void DeferredBackground::beforeWriteInto(uint32_t framebuffer) {
    if (pending_ && static_cast<GLint>(framebuffer) == state_->held.framebuffer) drawBehind();
}

void DeferredBackground::beginLayer() {
    if (!pending_ || state_->layerOpen || state_->layerMeasured || !gl_renderer_is_software()) return;
    // Marks of an earlier view, or whatever a plug-in's own GL calls wrote, would hold this
    // layer's fragments back.
    if (written_stencil(state_->held.framebuffer) != nullptr) return;
    // The untested background waits through the layer when the last one covered its view;
    // otherwise it is drawn now, as it would be at the layer's first draw, and the layer is still
    // counted for the next frame.
    const Surroundings& held = state_->held;
    const Surroundings now = Surroundings::read();
    const auto on = [&](GLenum capability) { return now.on[capability_index(capability)]; };
    if (now.framebuffer != held.framebuffer || now.viewport != held.viewport || now.blend || on(GL_SCISSOR_TEST) ||
        on(GL_STENCIL_TEST) || !all_written(now.colourMask)) {
        return;
    }
    GLint stencilBits = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, held.framebuffer == 0 ? GL_STENCIL : GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencilBits);
    if (stencilBits < 8) return;
    const bool wait = state_->untested && t_lastLayerCovered;
    if (state_->untested && !wait) drawBehind();
    state_->needed = static_cast<int64_t>(std::max(held.viewport[2], 0)) * std::max(held.viewport[3], 0) *
                     std::max<GLint>(integer(GL_SAMPLES), 1);
    state_->stencil = State::Stencil::read();
    // Only the first fragment of each sample passes (and marks it), so the count is of samples,
    // not of fragments: where the layer met a sample twice it shows the first, as near as the
    // second along that line of sight on a surface around the viewer.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NOTEQUAL, kLayerBit, kLayerBit);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glStencilMask(kLayerBit);
    if (t_layerQuery == 0) glGenQueries(1, &t_layerQuery);
    glBeginQuery(GL_SAMPLES_PASSED, t_layerQuery);
    t_writtenStencils.push_back({held.framebuffer, true, held.viewport});
    state_->layerOpen = true;
    state_->layerHeld = wait;
}

void DeferredBackground::endLayer() {
    if (state_ == nullptr) return;
    if (state_->layerAbandoned) {
        state_->layerAbandoned = false;
        state_->stencil.apply();
        return;
    }
    if (!state_->layerOpen) return;
    glEndQuery(GL_SAMPLES_PASSED);
    state_->stencil.apply();
    state_->layerOpen = false;
    state_->layerHeld = false;
    if (pending_) {
        state_->layerMeasured = true;  // read when the background is due
    } else {
        // Drawn before the layer: what the layer covered tells the next frame.
        t_lastLayerCovered = layerCount() >= state_->needed;
    }
}

int64_t DeferredBackground::layerCount() const {
    GLuint64 samples = 0;
    glGetQueryObjectui64v(t_layerQuery, GL_QUERY_RESULT, &samples);
    return static_cast<int64_t>(samples);
}

CoveringLayer::CoveringLayer() : background_(t_active) {
    if (background_ != nullptr) background_->beginLayer();
}

CoveringLayer::~CoveringLayer() {
    if (background_ != nullptr && background_ == t_active) background_->endLayer();
}

void gl_before_draw() {
    if (t_active != nullptr) t_active->beforeDraw();
    sample_uniform_before_draw();
}

void gl_before_clear() {
    if (t_active != nullptr) t_active->beforeWriteInto(static_cast<uint32_t>(integer(GL_DRAW_FRAMEBUFFER_BINDING)));
}

void gl_before_write_into(uint32_t framebuffer) {
    if (t_active != nullptr) t_active->beforeWriteInto(framebuffer);
    sample_uniform_before_write_into(framebuffer);
}

void gl_stencil_cleared(uint32_t framebuffer) {
    std::erase_if(t_writtenStencils, [&](const WrittenStencil& w) { return w.framebuffer == static_cast<GLint>(framebuffer); });
}

void gl_before_foreign_draws() {
    const GLint framebuffer = integer(GL_DRAW_FRAMEBUFFER_BINDING);
    if (t_active != nullptr) t_active->beforeWriteInto(static_cast<uint32_t>(framebuffer));
    // The plug-in finds the stencil as the frame's clear left it, whatever a layer counted there.
    WrittenStencil* written = written_stencil(framebuffer);
    if (written == nullptr) {
        t_writtenStencils.push_back({framebuffer, false, {}});
    } else if (written->layerMarks) {
        clear_layer_marks(written->marks);
        written->layerMarks = false;
    }
    sample_uniform_before_foreign_draws();
}

void gl_before_clear_into(uint32_t framebuffer) {
    if (t_active != nullptr) t_active->beforeWriteInto(framebuffer);
}

// A read shows what the background would have covered, but changes no sample.
void gl_before_read_from(uint32_t framebuffer) {
    if (t_active != nullptr) t_active->beforeWriteInto(framebuffer);
}

CoveringDraws::CoveringDraws() { ++t_covering; }
CoveringDraws::~CoveringDraws() { --t_covering; }

}  // namespace Mirn
