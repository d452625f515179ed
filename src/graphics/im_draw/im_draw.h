#pragma once
// Mirn::ImDraw: the immediate-mode draw list. Entities, the manipulation gizmo, flexbox layouts
// and plug-ins fill a list with coloured, optionally textured 2D and 3D shapes and text during
// the frame update; cameras and output renderers draw it afterwards, once per view. A scene
// makes a fresh list from the shared drawing context at the start of every update.
//
// The list holds three parallel vertex arrays (positions, uvs, straight-alpha colours), laid out
// as the GPU buffers, and a sequence of draw states: every state change appends a state (the
// push rule folds away changes that change nothing), every shape appends vertices to the range
// of the last state. Positions are in the space and under the matrix of the current state; the
// matrix is applied when the list is drawn.
//
// The last added shape is kept as an item for hover and hit tests (against the mouse ray given
// at creation) and can be taken back with removeLastItem(); any state change forgets it.
//
// An owning handle (empty = no list). Render thread only; no locks.

#include <cstdint>
#include <memory>

#include "graphics/im_draw/im_draw_types.h"
#include "math/ray.h"
#include "math/vec.h"
#include "utils/slice.h"

namespace Mirn {

class ImDrawContext;
class ImDrawFont;

// Placement of a text in its box (addTextAligned).
enum class ImDrawTextAlign : int32_t { Center = 0, Left = 1, Right = 2 };

// How an image's pixels meet what is under them. Opaque: the caller knows that every pixel's
// alpha is 1; the image is drawn without blending (the same colours), which lets an image that
// covers the whole viewport replace a background still held back (DeferredBackground) instead
// of being drawn over it.
enum class ImDrawImageAlpha : int32_t { Blended = 0, Opaque = 1 };

class ImDraw {
public:
    struct Impl;

    ImDraw();
    ~ImDraw();
    ImDraw(ImDraw&&) noexcept;
    ImDraw& operator=(ImDraw&&) noexcept;

    // ---- Lifecycle -----------------------------------------------------------------------------
    // A list bound to the context (which must outlive it), with the identity on its matrix stack
    // and one default state whose texture is the context's font texture. The mouse ray (world
    // space) is what hover tests use.
    static ImDraw create(ImDrawContext& context, const Ray& mouseRay);
    void destroy();  // an empty handle is accepted
    // Frees the target's list, moves the source's in and empties the source.
    static void replace(ImDraw& target, ImDraw& source);
    bool isValid() const { return impl_ != nullptr; }
    explicit operator bool() const { return isValid(); }
    // Pushes a default state (the context's font texture, world space, no tint, ...); the
    // matrix stack is unchanged. The plug-in host calls it before every plug-in update call.
    void resetState();

    // ---- State setters: each pushes a copy of the last state with the fields changed -----------
    // "Push" and "pop" keep no stack except for the matrix: a pop sets the default value.
    void setDepthTest(bool enabled);
    void setWriteZBuffer(bool enabled);
    // The state's matrix becomes m (not multiplied with the one before) and m goes on the stack.
    void pushMatrix(const Mat4& m);
    // Removes the stack top while two or more entries remain; the state's matrix becomes the top.
    void popMatrix();
    void pushViewSpace();
    void popViewSpace();  // back to world space, whatever the space before
    void pushPixelSpace();
    void popPixelSpace();  // back to world space
    void setLayer(int32_t layer);
    void setTint(Vec4 tint);
    void pushShader(const ImDrawShader& shader);
    void popShader();
    void setVideoPlacementIds(int32_t videoPlacementId, int32_t remoteStreamerId);
    void clearVideoPlacementIds();
    void pushVideoPlacementTexture(const Texture& texture);
    void popVideoPlacementTexture();
    // Marks a capture of the back buffer at this point of the list, blurred with `passes`
    // passes (0: unfiltered); custom shaders drawn after it sample the capture.
    void latchBackbuffer(int32_t passes);

    // ---- Shapes (colours are straight-alpha RGBA) ----------------------------------------------
    // A band of the given width from `from` to `to`, flat in the plane with the (unit) normal.
    void addLine(Vec3 from, Vec3 to, Vec3 normal, float width, Vec4 color);
    // Mitred joins; one triangle strip. Fewer than 2 points draw nothing; 2 points are a line.
    void addPolyline(Slice<const Vec3> points, Vec3 normal, float width, Vec4 color);
    // Angles in radians; the sweep is clamped to one turn.
    void addArc(Vec3 center, float radius, float startAngle, float endAngle, float width, Vec3 normal, Vec4 color,
                int32_t segments);
    void addCircle(Vec3 center, float radius, float width, Vec3 normal, Vec4 color, int32_t segments);
    // Apex at baseCenter + height * normalize(axis); with its bottom cap.
    void addCone(Vec3 baseCenter, Vec3 axis, float radius, float height, Vec4 color, int32_t segments);
    void addTorus(Vec3 center, Vec3 axis, float ringRadius, float tubeRadius, Vec4 color, int32_t tubeSegments,
                  int32_t ringSegments);
    // Axis-aligned, spanning center +- size / 2.
    void addBox(Vec3 center, Vec3 size, Vec4 color);
    // One box (and item) per centre; the two slices have equal lengths.
    void addBoxes(Slice<const Vec3> centers, Slice<const Vec4> colors, Vec3 size);
    // Per-vertex colours; lengths equal and a multiple of 3 (broken input is fatal: the plug-in
    // host filters it).
    void addTriangles(Slice<const Vec3> positions, Slice<const Vec4> colors);
    void addTrianglesWithUvs(Slice<const Vec3> positions, Slice<const Vec2> uvs, Slice<const Vec4> colors);
    // A quad in the XY plane at z = center.z; uv0 at the top-left corner, uv1 at the bottom-right.
    void addImage(Vec3 center, Vec2 size, const Texture& texture, Vec2 uv0, Vec2 uv1,
                  ImDrawImageAlpha alpha = ImDrawImageAlpha::Blended);
    // Rectangles lie in the XY plane at z = center.z.
    void addRectangle(Vec3 center, Vec2 size, Vec4 color);
    // The outline is centred on the rectangle's edges; hover tests also report its inside.
    void addRectangleBorder(Vec3 center, Vec2 size, float width, Vec4 color);
    void addRectangleRounded(Vec3 center, Vec2 size, float radius, Vec4 color);
    // The outline lies inside the size; a negative radius means a quarter of the width.
    void addRectangleBorderRounded(Vec3 center, Vec2 size, float width, float radius, int32_t cornerSegments,
                                   Vec4 color);
    // The same four in the plane spanned by `right` and `up` through the centre. They leave no
    // item behind (they restore the matrix with a state push).
    void addRectangleOriented(Vec3 center, Vec3 up, Vec3 right, Vec2 size, Vec4 color);
    void addRectangleBorderOriented(Vec3 center, Vec3 up, Vec3 right, Vec2 size, float width, Vec4 color);
    void addRectangleRoundedOriented(Vec3 center, Vec3 up, Vec3 right, Vec2 size, float radius, Vec4 color);
    void addRectangleBorderRoundedOriented(Vec3 center, Vec3 up, Vec3 right, Vec2 size, float width, float radius,
                                           int32_t cornerSegments, Vec4 color);

    // ---- Text (UTF-8, NUL-terminated; a null font means the context's default font) ----------
    // The first line stands on `position` along `right`, |up| high; further lines go below.
    void addText(const char* text, Vec3 position, Vec3 up, Vec3 right, Vec4 color, const ImDrawFont* font = nullptr);
    // In the plane facing `normal`, upright (a normal along Y lays the text flat, reading along +X).
    void addTextFacing(const char* text, Vec3 position, Vec3 normal, float height, Vec4 color,
                       const ImDrawFont* font = nullptr);
    // Wrapped into a box of (width, height) centred on the position, lines `height` high; a
    // text needing more lines than fit is scaled down to fit. `up` and `right` are unit vectors.
    void addTextAligned(const char* text, Vec3 position, Vec2 box, float height, Vec3 up, Vec3 right,
                        ImDrawTextAlign align, Vec4 color, const ImDrawFont* font = nullptr);
    void addTextAlignedFacing(const char* text, Vec3 position, Vec2 box, float height, Vec3 normal,
                              ImDrawTextAlign align, Vec4 color, const ImDrawFont* font = nullptr);
    // Size of the text at that height. The wrap width is in pixels of the font's own size, as
    // plug-ins pass it (0: no wrapping).
    Vec2 calcTextSize(const char* text, float height, float wrapWidth, const ImDrawFont* font = nullptr) const;

    // ---- The last item -----------------------------------------------------------------------
    // Whether the mouse ray meets the last item (pixel-space items: the pointer in the window;
    // view-space items never). False without an item.
    bool isLastItemHovered();
    // Hovered, and the left button pressed since the last buffer swap / held now.
    bool isLastItemClicked();
    bool isLastItemHeld();
    // Where the mouse ray meets the last item; a triangle item is tested in its own space.
    RayHit lastItemHit() const;
    // Takes the last item's vertices back; nothing without an item.
    void removeLastItem();

    // ---- Drawing -------------------------------------------------------------------------------
    // Renders into the bound framebuffer: states sorted by layer (stably), premultiplied blending
    // (opaque images unblended, when their tint's alpha is 1 and no shader of the list's own
    // draws them).
    // The context holds the vertex buffers: drawing the same unchanged list again uploads nothing.
    void draw(ImDrawContext& context, const Mat4& viewProjection, const ImDrawViewport& viewport);

    // ---- Inspection ----------------------------------------------------------------------------
    Slice<const ImDrawState> states() const;
    Slice<const Vec3> positions() const;
    Slice<const Vec2> uvs() const;
    Slice<const Vec4> colors() const;
    int32_t vertexCount() const;
    const ImDrawItem* lastItem() const;  // null without one
    int32_t matrixStackDepth() const;
    const Mat4& matrixStackTop() const;
    bool latchUsed() const;
    bool dirty() const;
    const Ray& mouseRay() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
