// Host functions of the update record that draw into the scene's immediate-drawing list: state
// changes, shapes, text, images and stream images, and the hover queries on the last item. Each
// is a thin wrapper: it checks the plug-in's pointers, converts its records, looks ids up in the
// calling entity's image, font and shader tables and calls one ImDraw operation. The list lives
// for one frame, so a plug-in draws again in every update.
//
// Outside an update (no list in the call context) every function does nothing.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "entity/entity.h"
#include "entity/plugin_entity/plugin_api_state.h"
#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "generated_settings/entity_settings.h"
#include "graphics/im_draw/im_draw.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_remote_streamer.h"
#include "scene/entity_register.h"
#include "sync/image_transfer_api.h"

namespace Mirn::plugin_host {

namespace {

// The calling update's list; null (and refused once) outside an update phase.
ImDraw* list(const char* function) {
    // Tested first, so a non-null list also means there is a calling entity. The functions below
    // rely on this when they dereference caller() without a test.
    if (phase_caller(function) == nullptr) return nullptr;
    ImDraw* draw = plugin_call_context().imDraw;
    if (draw == nullptr || !draw->isValid()) {
        refuse(function, "no drawing list outside the update phase");
        return nullptr;
    }
    return draw;
}

// The list when every pointer argument is set; else refused.
template <typename... Pointers>
ImDraw* list_with(const char* function, const Pointers*... pointers) {
    // The list is looked up before the pointers are tested, so a call outside the update is
    // refused for its phase even when an argument is null too.
    ImDraw* draw = list(function);
    if (draw == nullptr) return nullptr;
    // The fold is true as soon as one pointer is null. Only the pointers themselves are tested;
    // how many elements lie behind them is the plug-in's promise.
    if (((pointers == nullptr) || ...)) {
        refuse(function, "null argument");
        return nullptr;
    }
    return draw;
}

// The pointer versions dereference at once, so they may run only after list_with has accepted the
// arguments.
Vec3 v3(const MirnPluginVec3* v) { return Vec3{v->x, v->y, v->z}; }
Vec2 v2(MirnPluginVec2 v) { return Vec2{v.x, v.y}; }
// Reads four consecutive floats, so a colour argument must point to at least four.
Vec4 color(const float* c) { return Vec4{c[0], c[1], c[2], c[3]}; }

// A zero vector comes back unchanged, as dividing by its length would give NaN. (3, 0, 4) has
// length 5 and becomes (0.6, 0, 0.8).
Vec3 normalised(Vec3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? Vec3{v.x / length, v.y / length, v.z / length} : v;
}

// Order matters: swapping the arguments flips the sign. x cross y gives z: (1, 0, 0) and (0, 1, 0)
// yield (0, 0, 1).
Vec3 cross(Vec3 a, Vec3 b) { return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Looks only in the calling entity's own fonts. The negative test comes before the cast, since -1
// would otherwise be looked up as id 4294967295. Unknown and negative ids both give null.
const ImDrawFont* font(int32_t id) {
    PluginEntity* entity = caller();
    if (entity == nullptr || id < 0) return nullptr;
    auto& fonts = entity->apiState().fonts;
    const auto it = fonts.find(static_cast<uint32_t>(id));
    return it != fonts.end() ? &it->second : nullptr;  // null: the context's default font
}

// Values other than 1 and 2, 0 and negatives included, mean centred.
ImDrawTextAlign alignment(int32_t value) {
    switch (value) {
    case 1: return ImDrawTextAlign::Left;
    case 2: return ImDrawTextAlign::Right;
    default: return ImDrawTextAlign::Center;
    }
}

// Upper limit for the corner segments of both rounded border functions, which clamp rather than
// refuse: 25 becomes 10 and -3 becomes 0.
constexpr int32_t kMaxCornerSegments = 10;

// Side direction of the oriented rectangles: normalised(normal x up).
Vec3 side(const MirnPluginVec3* normal, const MirnPluginVec3* up) { return normalised(cross(v3(normal), v3(up))); }

// Counts remote streamers only, in register order: with a camera, streamer A and streamer B
// registered, B has position 1. An entity that is not among those counted gets 0, the same as the
// first streamer.
int32_t remote_streamer_position(const Entity& entity) {
    Engine* engine = caller_engine();
    if (engine == nullptr) return 0;
    int32_t position = 0;
    int32_t index = 0;
    for (Entity* e : engine->entityRegister().getEntities()) {
        const Config::EntitySettings* s = e->getSettings();
        if (s == nullptr || s->type != Config::EntityType::remote_streamer) continue;
        // Tested after the type filter, so other entities use up no places and the result stays
        // within 0 to 31.
        if (index >= 32) break;
        if (e->getUuid() == entity.getUuid()) position = index;
        ++index;
    }
    return position;
}

// Shared body of both stream image functions. It resolves the stream, takes its current textures,
// sets the placement state around one addImage call and then hands the textures over for keeping.
// An unknown entity or stream, or one without a picture yet, draws nothing and is not refused
// here.
void stream_image(const char* function, const MirnPluginVec3* position, MirnPluginVec2 size, const char* entity,
                  uint32_t streamId, Vec2 uv0, Vec2 uv1) {
    ImDraw* draw = list_with(function, position, entity);
    if (draw == nullptr) return;
    // stream_transfer fills its result completely or not at all, so a set transfer also vouches
    // for the entity, capture and stream used below.
    const StreamTransfer found = stream_transfer(entity, streamId);
    if (found.transfer == nullptr) return;
    const ImageTransferSettings settings = stream_transfer_settings(*found.stream);
    // Texture 0 is the picture and is required; texture 1, fetched below, is the placement and is
    // optional. Both are asked for with the same settings.
    Texture picture = found.transfer->texture(settings, 0);
    if (!picture.valid()) return;
    Texture placement = found.transfer->texture(settings, 1);
    // A remote streamer's video: the pixel-id shader writes which video (capture index) of which
    // remote streamer (its place among the register's first 32, the last match) each pixel shows.
    const bool remote = dynamic_cast<VideoCaptureRemoteStreamer*>(found.capture) != nullptr &&
                        found.entity->getSettings() != nullptr &&
                        found.entity->getSettings()->type == Config::EntityType::remote_streamer;
    // The ids and the placement texture are state of the list, so they must be set before addImage
    // and undone after it. Otherwise items added later would carry this video's placement.
    if (remote) draw->setVideoPlacementIds(found.capture->captureIndex(), remote_streamer_position(*found.entity));
    // The push and the pop test the same condition, which keeps the stack balanced when there is
    // no placement texture.
    if (placement.valid()) draw->pushVideoPlacementTexture(placement);
    draw->addImage(v3(position), v2(size), picture, uv0, uv1);
    if (placement.valid()) draw->popVideoPlacementTexture();
    if (remote) draw->clearVideoPlacementIds();
    // The list draws after this update: keep the textures until the next one.
    if (std::vector<Texture>* keep = plugin_call_context().frameTextures) {
        // Moving is possible only now that addImage has been given the picture and the placement
        // has been popped. The placement's validity is tested before its own move, as the handle
        // must not be relied on afterwards.
        keep->push_back(std::move(picture));
        if (placement.valid()) keep->push_back(std::move(placement));
    }
}

}  // namespace

// ---- State -----------------------------------------------------------------------------------

void im_draw_set_depth_test(int32_t on) {
    // Flags arrive as 32-bit integers; any value other than 0 turns the test on.
    if (ImDraw* draw = list("im_draw_set_depth_test")) draw->setDepthTest(on != 0);
}

void im_draw_set_write_z_buffer(int32_t on) {
    if (ImDraw* draw = list("im_draw_set_write_z_buffer")) draw->setWriteZBuffer(on != 0);
}

void im_draw_push_matrix(const MirnPluginMat4* m) {
    ImDraw* draw = list_with("im_draw_push_matrix", m);
    if (draw == nullptr) return;
    Mat4 copy;
    // Copies the 16 values in the order given, without transposing, so the plug-in must supply its
    // matrix in the element order of Mat4.
    std::copy(m->m, m->m + 16, copy.m);
    draw->pushMatrix(copy);
}

void im_draw_pop_matrix() {
    if (ImDraw* draw = list("im_draw_pop_matrix")) draw->popMatrix();
}

void im_draw_push_view_space() {
    if (ImDraw* draw = list("im_draw_push_view_space")) draw->pushViewSpace();
}

void im_draw_pop_view_space() {
    if (ImDraw* draw = list("im_draw_pop_view_space")) draw->popViewSpace();
}

void im_draw_push_screen_space() {
    // The plug-in interface says screen space where the list says pixel space; both names mean the
    // same push and pop.
    if (ImDraw* draw = list("im_draw_push_screen_space")) draw->pushPixelSpace();
}

void im_draw_pop_screen_space() {
    if (ImDraw* draw = list("im_draw_pop_screen_space")) draw->popPixelSpace();
}

void im_draw_set_state_id(int32_t key) {
    // Plug-in keys draw the larger key first; the list draws ascending layers. Key -1 (the
    // default) is layer -1, every other list item's layer.
    if (ImDraw* draw = list("im_draw_set_state_id")) {
        // Key 5 becomes layer -7 and key 3 layer -5, so 5 is drawn first. The sum is done in 64
        // bits because the largest key, 2147483647, gives -2147483649, which does not fit 32 bits.
        // The clamp puts it on layer -2147483648, together with key 2147483646.
        const int64_t layer = std::clamp<int64_t>(-2 - int64_t{key}, INT32_MIN, INT32_MAX);
        draw->setLayer(static_cast<int32_t>(layer));
    }
}

void im_draw_set_tint(const float* tint) {
    if (ImDraw* draw = list_with("im_draw_set_tint", tint)) draw->setTint(color(tint));
}

void im_draw_push_shader(uint32_t id) {
    ImDraw* draw = list("im_draw_push_shader");
    if (draw == nullptr) return;
    // Shader ids belong to the calling entity, so two plug-in entities may use the same id for
    // different shaders. list() has already made sure that caller() is not null.
    auto& shaders = caller()->apiState().shaders;
    const auto it = shaders.find(id);
    if (it == shaders.end() || !it->second.valid()) {
        draw->popShader();  // an id without a shader restores the built-in one
        return;
    }
    draw->pushShader(it->second);
}

void im_draw_pop_shader() {
    if (ImDraw* draw = list("im_draw_pop_shader")) draw->popShader();
}

void im_draw_latch_backbuffer(int32_t passes) {
    // A negative number of passes counts as 0.
    if (ImDraw* draw = list("im_draw_latch_backbuffer")) draw->latchBackbuffer(std::max(passes, 0));
}

// ---- Shapes ----------------------------------------------------------------------------------

void im_draw_add_line(const MirnPluginVec3* from, const MirnPluginVec3* to, const MirnPluginVec3* normal, float width,
                      const float* c) {
    if (ImDraw* draw = list_with("im_draw_add_line", from, to, normal, c)) {
        draw->addLine(v3(from), v3(to), v3(normal), width, color(c));
    }
}

void im_draw_add_arc(const MirnPluginVec3* centre, float radius, float start, float end, float width,
                     const MirnPluginVec3* normal, const float* c, int32_t segments) {
    if (ImDraw* draw = list_with("im_draw_add_arc", centre, normal, c)) {
        // Zero or negative segments draw nothing and are not refused. Angles and width go on as
        // given, and the start may lie beyond the end as far as this function is concerned.
        if (segments > 0) draw->addArc(v3(centre), radius, start, end, width, v3(normal), color(c), segments);
    }
}

void im_draw_add_circle(const MirnPluginVec3* centre, float radius, float width, const MirnPluginVec3* normal,
                        const float* c, int32_t segments) {
    if (ImDraw* draw = list_with("im_draw_add_circle", centre, normal, c)) {
        // A circle is the arc from 0 to 2 pi (6.2831855 radians), with the same guard on the
        // segments as im_draw_add_arc.
        if (segments > 0) draw->addArc(v3(centre), radius, 0.0f, 6.2831855f, width, v3(normal), color(c), segments);
    }
}

void im_draw_add_rectangle(const MirnPluginVec3* position, MirnPluginVec2 size, const float* c) {
    if (ImDraw* draw = list_with("im_draw_add_rectangle", position, c)) draw->addRectangle(v3(position), v2(size), color(c));
}

void im_draw_add_rectangle_rounded(const MirnPluginVec3* position, MirnPluginVec2 size, float radius, const float* c) {
    if (ImDraw* draw = list_with("im_draw_add_rectangle_rounded", position, c)) {
        draw->addRectangleRounded(v3(position), v2(size), radius, color(c));
    }
}

void im_draw_add_rectangle_border(const MirnPluginVec3* position, MirnPluginVec2 size, float width, const float* c) {
    if (ImDraw* draw = list_with("im_draw_add_rectangle_border", position, c)) {
        draw->addRectangleBorder(v3(position), v2(size), width, color(c));
    }
}

void im_draw_add_rectangle_outline(const MirnPluginVec3* position, MirnPluginVec2 size, float width, const float* c) {
    if (ImDraw* draw = list_with("im_draw_add_rectangle_outline", position, c)) {
        // The same drawing call as im_draw_add_rectangle_border, with the same arguments: outline
        // and border look alike, and a change to one should be weighed for the other.
        draw->addRectangleBorder(v3(position), v2(size), width, color(c));
    }
}

void im_draw_add_rectangle_border_rounded(const MirnPluginVec3* position, MirnPluginVec2 size, float width,
                                          float radius, int32_t segments, const float* c) {
    if (ImDraw* draw = list_with("im_draw_add_rectangle_border_rounded", position, c)) {
        // Out-of-range segments are clamped here, whereas the arc functions draw nothing for 0 or
        // less; here the rectangle is still handed to the list.
        draw->addRectangleBorderRounded(v3(position), v2(size), width, radius,
                                        std::clamp(segments, 0, kMaxCornerSegments), color(c));
    }
}

void im_draw_add_rectangle_oriented(const MirnPluginVec3* position, const MirnPluginVec3* normal,
                                    const MirnPluginVec3* up, MirnPluginVec2 size, const float* c) {
    if (ImDraw* draw = list_with("im_draw_add_rectangle_oriented", position, normal, up, c)) {
        // The list takes up and side, never the normal itself. For normal (0, 0, 1) and up (0, 1,
        // 0) the side is (-1, 0, 0), so reversing the normal reverses the side. Up is passed with
        // its own length, while the side has length 1, or 0 when normal and up are parallel. The
        // other oriented rectangles work the same way.
        draw->addRectangleOriented(v3(position), v3(up), side(normal, up), v2(size), color(c));
    }
}

void im_draw_add_rectangle_rounded_oriented(const MirnPluginVec3* position, const MirnPluginVec3* normal,
                                            const MirnPluginVec3* up, MirnPluginVec2 size, float radius,
                                            const float* c) {
    if (ImDraw* draw = list_with("im_draw_add_rectangle_rounded_oriented", position, normal, up, c)) {
        draw->addRectangleRoundedOriented(v3(position), v3(up), side(normal, up), v2(size), radius, color(c));
    }
}

void im_draw_add_rectangle_border_oriented(const MirnPluginVec3* position, const MirnPluginVec3* normal,
                                           const MirnPluginVec3* up, MirnPluginVec2 size, float width,
                                           const float* c) {
    if (ImDraw* draw = list_with("im_draw_add_rectangle_border_oriented", position, normal, up, c)) {
        draw->addRectangleBorderOriented(v3(position), v3(up), side(normal, up), v2(size), width, color(c));
    }
}

void im_draw_add_rectangle_border_rounded_oriented(const MirnPluginVec3* position, const MirnPluginVec3* normal,
                                                   const MirnPluginVec3* up, MirnPluginVec2 size, float width,
                                                   float radius, int32_t segments, const float* c) {
    if (ImDraw* draw = list_with("im_draw_add_rectangle_border_rounded_oriented", position, normal, up, c)) {
        draw->addRectangleBorderRoundedOriented(v3(position), v3(up), side(normal, up), v2(size), width, radius,
                                                std::clamp(segments, 0, kMaxCornerSegments), color(c));
    }
}

void im_draw_add_polyline(const MirnPluginVec3* points, int32_t count, const MirnPluginVec3* normal, float width,
                          const float* c) {
    ImDraw* draw = list_with("im_draw_add_polyline", points, normal, c);
    // Fewer than two points make no line. The test must come before the vector is sized, because a
    // negative count cast to size_t would ask for an enormous allocation.
    if (draw == nullptr || count < 2) return;
    std::vector<Vec3> path(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) path[static_cast<size_t>(i)] = v3(&points[i]);
    // The slice only views the local vector, which ends with this function; the same holds for the
    // vertex arrays of the triangle functions.
    draw->addPolyline(Slice<const Vec3>(path.data(), count), v3(normal), width, color(c));
}

void im_draw_add_box(const MirnPluginVec3* centre, const MirnPluginVec3* size, const float* c) {
    if (ImDraw* draw = list_with("im_draw_add_box", centre, size, c)) draw->addBox(v3(centre), v3(size), color(c));
}

void im_draw_add_torus(const MirnPluginVec3* centre, const MirnPluginVec3* axis, float major, float minor,
                       const float* c) {
    if (ImDraw* draw = list_with("im_draw_add_torus", centre, axis, c)) {
        // The last two arguments are fixed here, so a plug-in cannot choose them.
        draw->addTorus(v3(centre), v3(axis), major, minor, color(c), 8, 12);
    }
}

namespace {

// The guards of both triangle functions: pointers set, a positive multiple of 3.
bool triangle_input(const char* function, int32_t count) {
    // Tests only the count; the pointers have been through list_with by then. 6 passes, while 0,
    // -3 and 7 are refused, so no incomplete triangle reaches the list.
    if (count <= 0 || count % 3 != 0) return refuse(function, "vertex count not a positive multiple of 3");
    return true;
}

// Converts element by element, as the plug-in's vector and the host's are separate types. The
// count must already be known to be positive.
std::vector<Vec3> positions_of(const MirnPluginVec3* p, int32_t count) {
    std::vector<Vec3> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) out[static_cast<size_t>(i)] = v3(&p[i]);
    return out;
}

std::vector<Vec4> colors_of(const float* c, int32_t count) {
    std::vector<Vec4> out(static_cast<size_t>(count));
    // Colours are packed four floats to a vertex: vertex 2 starts at float 8, and the plug-in must
    // supply 4 * count floats.
    for (int32_t i = 0; i < count; ++i) out[static_cast<size_t>(i)] = color(c + 4 * i);
    return out;
}

}  // namespace

void im_draw_add_triangles(const MirnPluginVec3* positions, const float* colors, int32_t count) {
    ImDraw* draw = list_with("im_draw_add_triangles", positions, colors);
    // The count is tested before the conversions below, which size their vectors from it.
    if (draw == nullptr || !triangle_input("im_draw_add_triangles", count)) return;
    const std::vector<Vec3> p = positions_of(positions, count);
    const std::vector<Vec4> c = colors_of(colors, count);
    draw->addTriangles(Slice<const Vec3>(p.data(), count), Slice<const Vec4>(c.data(), count));
}

void im_draw_add_triangles_with_uvs(const MirnPluginVec3* positions, const MirnPluginVec2* uvs, const float* colors,
                                    int32_t count) {
    ImDraw* draw = list_with("im_draw_add_triangles_with_uvs", positions, uvs, colors);
    if (draw == nullptr || !triangle_input("im_draw_add_triangles_with_uvs", count)) return;
    const std::vector<Vec3> p = positions_of(positions, count);
    const std::vector<Vec4> c = colors_of(colors, count);
    std::vector<Vec2> uv(static_cast<size_t>(count));
    // One texture coordinate per vertex, at the same index as its position and colour; all three
    // slices are given the same count.
    for (int32_t i = 0; i < count; ++i) uv[static_cast<size_t>(i)] = v2(uvs[i]);
    draw->addTrianglesWithUvs(Slice<const Vec3>(p.data(), count), Slice<const Vec2>(uv.data(), count),
                              Slice<const Vec4>(c.data(), count));
}

void im_draw_add_image(const MirnPluginVec3* position, MirnPluginVec2 size, uint32_t id) {
    ImDraw* draw = list_with("im_draw_add_image", position);
    if (draw == nullptr) return;
    const PluginApiState& state = caller()->apiState();
    const auto it = state.images.find(id);
    // An entry can exist without a usable texture, since plugin_upload_image_ex creates it before
    // all its tests are done. Both a missing and an invalid entry therefore draw nothing.
    if (it == state.images.end() || !it->second.valid()) return;  // never uploaded: nothing
    // The set holds the ids whose last successful upload was declared opaque. Images not in it,
    // borrowed GL textures included, are blended.
    const ImDrawImageAlpha alpha = state.opaqueImages.contains(id) ? ImDrawImageAlpha::Opaque : ImDrawImageAlpha::Blended;
    // The v coordinate runs from 1 to 0, the reverse of im_draw_add_stream_image, so uploaded
    // images and video streams are read in opposite vertical directions.
    draw->addImage(v3(position), v2(size), it->second, Vec2{0, 1}, Vec2{1, 0}, alpha);
}

// ---- Text ------------------------------------------------------------------------------------

void im_draw_add_text(const char* text, const MirnPluginVec3* position, const MirnPluginVec3* facing, float size,
                      const float* c, int32_t fontId) {
    if (ImDraw* draw = list_with("im_draw_add_text", text, position, facing, c)) {
        // The facing vector is passed as given, whereas the functions taking up and right
        // normalise both. An unknown font id still draws, with the default font.
        draw->addTextFacing(text, v3(position), v3(facing), size, color(c), font(fontId));
    }
}

// The two directions of the text calls come as the drawing layer takes them: up first (the
// glyphs' height), then right (the reading direction). mirn_mui and the SDK pass (0, 1, 0) and
// (1, 0, 0) for text lying upright in the XY plane.
void im_draw_add_text_3d(const char* text, const MirnPluginVec3* position, const MirnPluginVec3* up,
                         const MirnPluginVec3* right, const float* c, int32_t fontId) {
    if (ImDraw* draw = list_with("im_draw_add_text_3d", text, position, up, right, c)) {
        // This call has no size argument, and normalising removes the lengths of up and right, so
        // longer vectors do not make larger text.
        draw->addText(text, v3(position), normalised(v3(up)), normalised(v3(right)), color(c), font(fontId));
    }
}

void im_draw_add_text_aligned(const char* text, const MirnPluginVec3* position, MirnPluginVec2 box, float size,
                              const MirnPluginVec3* up, const MirnPluginVec3* right, int32_t align, const float* c,
                              int32_t fontId) {
    if (ImDraw* draw = list_with("im_draw_add_text_aligned", text, position, up, right, c)) {
        // Text is never taller than its box: size 0.5 in a box 0.3 high becomes 0.3. A negative
        // box height is raised to 0 first, because std::clamp needs its upper bound to be no less
        // than the lower one.
        draw->addTextAligned(text, v3(position), v2(box), std::clamp(size, 0.0f, std::max(box.y, 0.0f)),
                             normalised(v3(up)), normalised(v3(right)), alignment(align), color(c), font(fontId));
    }
}

void im_draw_add_text_aligned_oriented(const char* text, const MirnPluginVec3* position, MirnPluginVec2 box,
                                       float size, const MirnPluginVec3* facing, int32_t align, const float* c,
                                       int32_t fontId) {
    if (ImDraw* draw = list_with("im_draw_add_text_aligned_oriented", text, position, facing, c)) {
        // The same limit on the size as in im_draw_add_text_aligned, so both functions fit text to
        // a box alike.
        draw->addTextAlignedFacing(text, v3(position), v2(box), std::clamp(size, 0.0f, std::max(box.y, 0.0f)),
                                   v3(facing), alignment(align), color(c), font(fontId));
    }
}

// ---- Stream images ---------------------------------------------------------------------------

void im_draw_add_stream_image(const MirnPluginVec3* position, MirnPluginVec2 size, const char* entity,
                              uint32_t streamId) {
    // Shows the whole picture, from (0, 0) to (1, 1).
    stream_image("im_draw_add_stream_image", position, size, entity, streamId, Vec2{0, 0}, Vec2{1, 1});
}

void im_draw_add_stream_image_ex(const MirnPluginVec3* position, MirnPluginVec2 size, const char* entity,
                                 uint32_t streamId, MirnPluginVec2 uv0, MirnPluginVec2 uv1) {
    // The texture corners are passed on unclamped: (0, 0) and (0.5, 1) show the left half, and
    // exchanging the two u values mirrors the picture.
    stream_image("im_draw_add_stream_image_ex", position, size, entity, streamId, v2(uv0), v2(uv1));
}

// ---- The last item ---------------------------------------------------------------------------

bool im_draw_is_last_item_hovered() {
    ImDraw* draw = list("im_draw_is_last_item_hovered");
    // False also stands for "no list", so a plug-in cannot tell a call outside the update from an
    // item that is not hovered. The clicked and held queries answer in the same way. Ask right
    // after adding the item, before another takes its place as the last one.
    return draw != nullptr && draw->isLastItemHovered();
}

bool im_draw_is_last_item_clicked() {
    ImDraw* draw = list("im_draw_is_last_item_clicked");
    return draw != nullptr && draw->isLastItemClicked();
}

bool im_draw_is_last_item_held() {
    ImDraw* draw = list("im_draw_is_last_item_held");
    return draw != nullptr && draw->isLastItemHeld();
}

void im_draw_remove_last_item() {
    if (ImDraw* draw = list("im_draw_remove_last_item")) draw->removeLastItem();
}

MirnPluginVec2 im_draw_calc_text_size(const char* text, float size, float wrapWidth, int32_t fontId) {
    ImDraw* draw = list_with("im_draw_calc_text_size", text);
    // A zero size is the answer both for null text and outside an update.
    if (draw == nullptr) return MirnPluginVec2{0, 0};
    // Uses the same font lookup as the drawing functions, so text is measured with the font it
    // will be drawn with, the default one included.
    const Vec2 extent = draw->calcTextSize(text, size, wrapWidth, font(fontId));
    return MirnPluginVec2{extent.x, extent.y};
}

}  // namespace Mirn::plugin_host
