// The draw list itself: lifecycle, the push rule that records states, the state setters, the
// vertex functions of the builders and the read-only views.

#include "graphics/im_draw/im_draw.h"

#include <cmath>
#include <utility>

#include "graphics/im_draw/detail/im_draw_impl.h"
#include "graphics/im_draw/detail/im_draw_context_impl.h"
#include "graphics/im_draw/im_draw_font.h"
#include "math/vec_ops.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"

namespace Mirn {

namespace {

constexpr float kMatrixTolerance = 0.00011920929f;
constexpr float kTintTolerance = 5.9604645e-7f;

// GL name as i32, -1 for none: the identity of a texture in state comparisons.
int32_t texture_key(const Texture& texture) { return texture.valid() ? MIRN_CAST(int32_t, texture.id()) : -1; }

// The test in the loop is negated so that a NaN element counts as different. Such a matrix never
// matches, not even itself.
bool matrices_near(const Mat4& a, const Mat4& b) {
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a.m[i] - b.m[i]) < kMatrixTolerance)) return false;
    return true;
}

bool tints_near(Vec4 a, Vec4 b) {
    return std::fabs(a.x - b.x) < kTintTolerance && std::fabs(a.y - b.y) < kTintTolerance &&
           std::fabs(a.z - b.z) < kTintTolerance && std::fabs(a.w - b.w) < kTintTolerance;
}

}  // namespace

// Copies the settings but not the vertex range, the strip restarts or the continues flag, which
// belong to one recorded state and are set by pushState. A new setting has to be added here and in
// compare_im_draw_states; otherwise setters would lose it or pushState would merge states that
// differ in it.
ImDrawState copy_im_draw_state(const ImDrawState& state) {
    ImDrawState copy;
    copy.depthTest = state.depthTest;
    copy.writeZ = state.writeZ;
    copy.space = state.space;
    copy.matrix = state.matrix;
    copy.strip = state.strip;
    copy.texture = state.texture;
    copy.opaque = state.opaque;
    copy.layer = state.layer;
    copy.tint = state.tint;
    copy.videoPlacementId = state.videoPlacementId;
    copy.remoteStreamerId = state.remoteStreamerId;
    copy.videoPlacementTexture = state.videoPlacementTexture;
    copy.shader = state.shader;
    copy.latch = state.latch;
    copy.latchPasses = state.latchPasses;
    return copy;
}

// Yields two answers for pushState: fully equal states are merged into one, while states that
// differ at most in the primitive mode let the later one be marked as continuing the earlier.
// Vertex ranges take no part.
ImDrawStateComparison compare_im_draw_states(const ImDrawState& a, const ImDrawState& b) {
    const bool butStrip = a.depthTest == b.depthTest && a.writeZ == b.writeZ && a.space == b.space &&
                          matrices_near(a.matrix, b.matrix) && texture_key(a.texture) == texture_key(b.texture) &&
                          a.opaque == b.opaque &&
                          a.layer == b.layer && tints_near(a.tint, b.tint) &&
                          a.videoPlacementId == b.videoPlacementId && a.remoteStreamerId == b.remoteStreamerId &&
                          texture_key(a.videoPlacementTexture) == texture_key(b.videoPlacementTexture) &&
                          a.shader == b.shader && a.latch == b.latch && a.latchPasses == b.latchPasses;
    return ImDrawStateComparison{butStrip && a.strip == b.strip, butStrip};
}

// ---- Impl ---------------------------------------------------------------------------------------

ImDraw::Impl::~Impl() {
    // PodVec records copy by moving ownership of their buffers.
    context->recycleBuffers(ImDrawBuffers{positions, uvs, colors, std::move(states)});
    // The vertex arrays and states are missing from this list because the context has just taken
    // them over; freeing them here too would release memory the next list uses.
    items.free();
    itemVertexCounts.free();
    matrixStack.free();
    glyphScratch.free();
}

const ImDrawFont& ImDraw::Impl::fontOr(const ImDrawFont* font) const {
    return font != nullptr && font->valid() ? *font : context->defaultFont;
}

ImDrawState ImDraw::Impl::defaultState() const {
    ImDrawState state;
    state.texture = context->defaultFont.texture();
    return state;
}

// Works on the end of the list in three steps: drop trailing states without vertices, compare the
// new state with what is left, then extend that state or append the new one. Because dropping
// comes first, a change that is undone in time costs nothing: after a shape under tint A, setting
// B and then A again removes the empty B state and matches the first one.
void ImDraw::Impl::pushState(ImDrawState&& state) {
    // The previous item stops being the last item.
    items.clear();
    itemVertexCounts.clear();
    // A state that got no vertices is never drawn (latch markers excepted): the new one takes
    // its place, so runs of setters between two shapes leave one state.
    while (!states.empty() && !states.back().hasVertices() && !states.back().latch) states.pop_back();
    const int32_t end = vertexCount();
    if (states.empty()) {
        state.continues = false;
        state.firstVertex = end;
        state.endVertex = end;
        states.push_back(std::move(state));
        return;
    }
    ImDrawState& last = states.back();
    const ImDrawStateComparison cmp = compare_im_draw_states(last, state);
    if (cmp.equal) {
        // Consecutive strips under one state are one command with restart points.
        if (state.strip) last.stripRestarts.push_back(last.endVertex);
        return;
    }
    MIRN_ASSERT(last.hasVertices() || last.latch);
    // The states are known to be unequal here, so this is true exactly when the primitive mode is
    // the only difference. A state following a latch marker differs in latch and therefore does
    // not continue it.
    state.continues = cmp.equalButStrip;
    state.firstVertex = end;
    state.endVertex = end;
    states.push_back(std::move(state));
}

void ImDraw::Impl::beginItem(const Texture& texture, bool strip, bool opaque) {
    dirty = true;
    pushChanged([&](ImDrawState& s) {
        s.texture = texture;
        s.strip = strip;
        s.opaque = opaque;
    });
    // Must follow the push, since pushState clears itemVertexCounts. appendVertices adds to this
    // counter, so vertices may be appended only after an item has been opened.
    itemVertexCounts.push(0);
}

void ImDraw::Impl::endTrianglesItem() {
    const ImDrawState& state = lastState();
    ImDrawItem item;
    item.kind = ImDrawItemKind::Triangles;
    item.matrix = matrixStack.back();
    item.vertexCount = itemVertexCounts.back();
    // Relative to the state's first vertex, not to the whole array, because a merged state may
    // hold earlier items. With a state starting at 10 that held 6 vertices, an item of 3 moves its
    // end to 19, giving (19 - 10) - 3 = 6.
    item.firstVertex = (state.endVertex - state.firstVertex) - item.vertexCount;
    items.push(item);
}

// Describes the item by one corner and two edges instead of a vertex range, so it does not depend
// on how the shape was split into triangles.
void ImDraw::Impl::endParallelogramItem(Vec3 origin, Vec3 edgeU, Vec3 edgeV) {
    ImDrawItem item;
    item.kind = ImDrawItemKind::Parallelogram;
    item.origin = origin;
    item.edgeU = edgeU;
    item.edgeV = edgeV;
    items.push(item);
}

namespace {

// Room for `more` elements past the length, without clearing them: the builders overwrite every
// vertex they append, and a cleared copy would cost a second pass over fresh memory.
template <typename T>
void reserve_more(PodVec<T>& vec, int32_t more) {
    const int32_t room = vec.capacity - vec.len;
    // Only the shortfall is requested: with capacity 100, length 95 and 9 more wanted, the room is
    // 5 and the array grows by 4.
    if (room < more) pod_vec_grow(&vec, more - room, sizeof(T));
}

}  // namespace

void ImDraw::Impl::ensureTriangleCapacity(int32_t triangles) {
    if (triangles <= 0) return;
    // Multiplied in 64 bits so that the cast receives the true product: 800,000,000 triangles
    // would already exceed an int32_t.
    const int32_t more = MIRN_CAST(int32_t, int64_t{triangles} * 3);
    reserve_more(positions, more);
    reserve_more(uvs, more);
    reserve_more(colors, more);
}

// Grows the three arrays together so that one index addresses the same vertex in each, and moves
// the end of the last state along with them. With 12 vertices present, a count of 3 returns 12.
// Resizing may move the arrays, so pointers into them must be taken again afterwards.
int32_t ImDraw::Impl::appendVertices(int32_t count) {
    const int32_t first = vertexCount();
    positions.resize(first + count);
    uvs.resize(first + count);
    colors.resize(first + count);
    itemVertexCounts.back() += count;
    lastState().endVertex += count;
    return first;
}

void ImDraw::Impl::addTriangle(Vec3 p0, Vec3 p1, Vec3 p2, Vec2 uv0, Vec2 uv1, Vec2 uv2, Vec4 c0, Vec4 c1, Vec4 c2) {
    const int32_t i = appendVertices(3);
    positions.data[i] = p0;
    positions.data[i + 1] = p1;
    positions.data[i + 2] = p2;
    uvs.data[i] = uv0;
    uvs.data[i + 1] = uv1;
    uvs.data[i + 2] = uv2;
    colors.data[i] = c0;
    colors.data[i + 1] = c1;
    colors.data[i + 2] = c2;
}

// The offset moves the triangle but not its uvs. For size (4, 2), corner (-2, -1) gets uv (0, 0)
// and corner (2, 1) gets (1, 1). Both size components must be non-zero, as they are divisors.
void ImDraw::Impl::addTriangleLocalUv(Vec3 offset, Vec2 size, Vec3 a, Vec3 b, Vec3 c, Vec4 color) {
    const auto uv = [&](Vec3 k) { return Vec2{k.x / size.x + 0.5f, k.y / size.y + 0.5f}; };
    addTriangle(offset + a, offset + b, offset + c, uv(a), uv(b), uv(c), color, color, color);
}

// Two triangles share the diagonal from (max.x, min.y) to (min.x, max.y) and wind the same way, so
// culling treats both halves alike.
void ImDraw::Impl::addQuadLocalUv(Vec2 min, Vec2 max, Vec3 offset, Vec2 size, Vec4 color) {
    addTriangleLocalUv(offset, size, Vec3{min.x, min.y, 0}, Vec3{max.x, min.y, 0}, Vec3{min.x, max.y, 0}, color);
    addTriangleLocalUv(offset, size, Vec3{max.x, min.y, 0}, Vec3{max.x, max.y, 0}, Vec3{min.x, max.y, 0}, color);
}

// ---- Lifecycle ----------------------------------------------------------------------------------

ImDraw::ImDraw() = default;
// Destroying or assigning impl_ needs the full definition of Impl, which is included here.
ImDraw::~ImDraw() = default;
ImDraw::ImDraw(ImDraw&&) noexcept = default;
ImDraw& ImDraw::operator=(ImDraw&&) noexcept = default;

ImDraw ImDraw::create(ImDrawContext& context, const Ray& mouseRay) {
    MIRN_ASSERT(context.valid());
    ImDraw list;
    list.impl_ = std::make_unique<Impl>();
    Impl& impl = *list.impl_;
    impl.context = context.impl();
    ImDrawBuffers buffers = impl.context->takeBuffers();
    impl.positions = buffers.positions;
    impl.uvs = buffers.uvs;
    impl.colors = buffers.colors;
    impl.states = std::move(buffers.states);
    impl.mouseRay = mouseRay;
    // The identity at the bottom is never popped, and at least one state remains after each push,
    // so the matrixStack.back() and lastState() calls elsewhere have something to read.
    impl.matrixStack.push(mat4_identity());
    impl.dirty = true;
    // Dropped by the first push that follows, having no vertices.
    impl.states.push_back(impl.defaultState());
    return list;
}

void ImDraw::destroy() { impl_.reset(); }

void ImDraw::replace(ImDraw& target, ImDraw& source) {
    // The assignment destroys the target's former list, which hands its arrays back to its
    // context. The source ends up without a list and must not be drawn into.
    target.impl_ = std::move(source.impl_);
    source.impl_.reset();
}

// Leaves matrixStack alone, so popMatrix calls for earlier pushes are still due.
void ImDraw::resetState() { impl_->pushState(impl_->defaultState()); }

// ---- State setters ------------------------------------------------------------------------------

void ImDraw::setDepthTest(bool enabled) {
    impl_->pushChanged([&](ImDrawState& s) { s.depthTest = enabled; });
}

void ImDraw::setWriteZBuffer(bool enabled) {
    impl_->pushChanged([&](ImDrawState& s) { s.writeZ = enabled; });
}

// The matrix replaces the current one and is not multiplied with it; a caller that wants nesting
// combines it with matrixStackTop() first.
void ImDraw::pushMatrix(const Mat4& m) {
    impl_->pushChanged([&](ImDrawState& s) { s.matrix = m; });
    impl_->matrixStack.push(m);
}

void ImDraw::popMatrix() {
    // The bottom entry stays, so a surplus pop merely applies the identity again. With identity, A
    // and B on the stack, one pop makes A current.
    if (impl_->matrixStack.len >= 2) impl_->matrixStack.pop();
    const Mat4 top = impl_->matrixStack.back();
    impl_->pushChanged([&](ImDrawState& s) { s.matrix = top; });
}

void ImDraw::pushViewSpace() {
    impl_->pushChanged([](ImDrawState& s) { s.space = ImDrawSpace::View; });
}

// Spaces are not stacked: this returns to world space whatever was active before, so a view-space
// section inside a pixel-space one does not restore pixel space.
void ImDraw::popViewSpace() {
    impl_->pushChanged([](ImDrawState& s) { s.space = ImDrawSpace::World; });
}

void ImDraw::pushPixelSpace() {
    impl_->pushChanged([](ImDrawState& s) { s.space = ImDrawSpace::Pixel; });
}

void ImDraw::popPixelSpace() { popViewSpace(); }

void ImDraw::setLayer(int32_t layer) {
    impl_->pushChanged([&](ImDrawState& s) { s.layer = layer; });
}

void ImDraw::setTint(Vec4 tint) {
    impl_->pushChanged([&](ImDrawState& s) { s.tint = tint; });
}

void ImDraw::pushShader(const ImDrawShader& shader) {
    impl_->pushChanged([&](ImDrawState& s) { s.shader = shader; });
}

// Shaders are not stacked either; this selects no custom shader, even after two pushes.
void ImDraw::popShader() {
    impl_->pushChanged([](ImDrawState& s) { s.shader = ImDrawShader(); });
}

void ImDraw::setVideoPlacementIds(int32_t videoPlacementId, int32_t remoteStreamerId) {
    impl_->pushChanged([&](ImDrawState& s) {
        s.videoPlacementId = videoPlacementId;
        s.remoteStreamerId = remoteStreamerId;
    });
}

void ImDraw::clearVideoPlacementIds() { setVideoPlacementIds(-1, 0); }

void ImDraw::pushVideoPlacementTexture(const Texture& texture) {
    impl_->pushChanged([&](ImDrawState& s) { s.videoPlacementTexture = texture; });
}

void ImDraw::popVideoPlacementTexture() { pushVideoPlacementTexture(Texture()); }

// Records the latch as a state without vertices, which pushState spares because of its latch flag.
// After 6 vertices, the marker and the state behind it both start at 6. Two calls with the same
// pass count and no vertices between them leave a single marker, as the second compares equal to
// the first.
void ImDraw::latchBackbuffer(int32_t passes) {
    impl_->latchUsed = true;
    impl_->pushChanged([&](ImDrawState& s) {
        s.latch = true;
        s.latchPasses = passes;
    });
    // The commands after the marker keep its pass count but are ordinary commands again.
    impl_->pushChanged([](ImDrawState& s) { s.latch = false; });
}

// ---- Inspection ---------------------------------------------------------------------------------

Slice<const ImDrawState> ImDraw::states() const {
    // This view and the vertex views below point straight into the list's arrays, so adding shapes
    // or changing state can leave them dangling.
    return Slice<const ImDrawState>(impl_->states.data(), MIRN_CAST(int32_t, impl_->states.size()));
}
Slice<const Vec3> ImDraw::positions() const { return Slice<const Vec3>(impl_->positions.data, impl_->positions.len); }
Slice<const Vec2> ImDraw::uvs() const { return Slice<const Vec2>(impl_->uvs.data, impl_->uvs.len); }
Slice<const Vec4> ImDraw::colors() const { return Slice<const Vec4>(impl_->colors.data, impl_->colors.len); }
int32_t ImDraw::vertexCount() const { return impl_->vertexCount(); }
// Any state push clears the items, so this is null once a setter has run after the last shape; hit
// tests on that shape have to come before.
const ImDrawItem* ImDraw::lastItem() const { return impl_->items.empty() ? nullptr : &impl_->items.back(); }
int32_t ImDraw::matrixStackDepth() const { return impl_->matrixStack.len; }
const Mat4& ImDraw::matrixStackTop() const { return impl_->matrixStack.back(); }
bool ImDraw::latchUsed() const { return impl_->latchUsed; }
// Opening an item raises this flag, whereas the state setters do not, as they leave the vertex
// arrays unchanged.
bool ImDraw::dirty() const { return impl_->dirty; }
const Ray& ImDraw::mouseRay() const { return impl_->mouseRay; }

}  // namespace Mirn
