#pragma once
// The layout half of the GUI plug-ins' library: a window's content is described every frame by a
// builder (`Ui`) that appends elements to rows; `Ui::finish` measures the rows bottom-up (every
// element knows its size), and the window draws the tree top-down, each container placing its
// rows, in two passes (drop shadows, then the main pass). Only the window memory (`WindowState`:
// previous items, click and focus state) survives the frame.
//
// Geometry: the plane z = 0, y up; a box is its top-left corner and size. Screen windows are in
// viewport pixels with the origin at the placement's anchor, world windows in the units of their
// matrix.
//
// Threads: the update callback's. The trap: elements share their size cells with the callbacks
// that stretch them after they were made (a container widened by its row passes the change on to
// its own stretch elements), so a size is read when drawing, never copied at build time.
//
// The tree is rebuilt every frame: its blocks (cells, element data, rows, callbacks) come from the
// per-thread pool of pool.h and go back there, so a frame reuses the last one's memory.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin_api/mirn_plugin_api.h"
#include "projs/mirn_mui/src/callback.h"
#include "projs/mirn_mui/src/draw_api.h"
#include "projs/mirn_mui/src/pool.h"

namespace Mirn::Mui {

using DrawFn = Callback<void(DrawCtx&, float x, float y, float w, float h)>;
using OffsetFn = Callback<void(float dx, float dy)>;
template <class T>
using PoolVector = std::vector<T, PoolAllocator<T>>;
using SizeCell = std::shared_ptr<Vec2>;
inline SizeCell make_size_cell(Vec2 size = {}) { return std::allocate_shared<Vec2>(PoolAllocator<Vec2>(), size); }

struct Element {
    Element() = default;
    explicit Element(const Style& style) : style(style) {}

    Style style;
    std::optional<uint64_t> interactionId;
    DrawFn draw;
    OffsetFn offset;
    SizeCell size = make_size_cell();
    Vec2 inset;
    bool stretch = false;
    bool useRowHeight = false;

    float outerWidth() const {
        return size->x + style.margin.left + style.margin.right + style.padding.left + style.padding.right;
    }
    float outerHeight() const {
        return size->y + style.margin.top + style.margin.bottom + style.padding.top + style.padding.bottom;
    }
};

// What the content builder learns about this frame's interaction.
struct Input {
    std::vector<ItemRect> items;  // interactive boxes of the previous frame
    std::map<uint64_t, ItemRect> itemMap;
    Vec2 mouse;
    bool doubleClick = false;
    bool pressEvent = false;
    bool releaseEvent = false;
    bool pressed = false;
    bool navigating = false;
    bool acceptEdge = false;
    bool acceptHeld = false;
    uint64_t focusedId = 0;
    Vec2 focusPoint;
};

// What Ui::finish measured.
using ElementRow = PoolVector<Element>;
struct Finished {
    PoolVector<ElementRow> rows;
    PoolVector<SizeCell> rowSizes;
    Vec2 total;
    OffsetFn offset;  // the rows' stretch callbacks, in row order; empty when no row stretches
};

struct Window;

class Ui {
public:
    Ui(Style style, Context& context, const Sdk::UpdateParams& update, uint64_t id, const Input* input = nullptr)
        : style(std::move(style)), context_(context), update_(update), id_(id), input_(input) {}

    Style style;  // copied into every element made

    const Input* input() const { return input_; }
    Context& context() const { return context_; }
    const Sdk::UpdateParams& update() const { return update_; }
    uint64_t id() const;

    void add(Element&& element) {
        if (row_.capacity() == 0) row_.reserve(4);
        row_.push_back(std::move(element));
    }
    // Ends the current row; the next element starts a new one.
    void endRow();
    // Text in `color` and font handle `font` (0: the host's default font).
    void label(std::string text, const Vec4& color, int32_t font);
    // A vertical line in the style's border colour, two spaces wide, as high as its row.
    void separator();
    // A nested container as one element of the current row.
    void frame(const Style& child, bool noFrame, std::optional<Vec2> minSize, std::optional<uint64_t> interactionId,
               bool stretch, FunctionRef<void(Ui&)> content);
    Finished finish();

    // The id of the next child builder, from its position in this one.
    uint64_t childId() const;

private:
    friend void window(Context&, const Window&, const Sdk::UpdateParams&, FunctionRef<void(Ui&, const Input&)>);
    // finish(); `makeOffset` false leaves Finished::offset empty.
    Finished finishRows(bool makeOffset);
    // A fresh element at the end of the current row, made in place.
    Element& newElement(const Style& elementStyle) {
        if (row_.capacity() == 0) row_.reserve(4);
        return row_.emplace_back(elementStyle);
    }
    // A child builder of `parent` at (element, row): its id is hashed when first asked for (most
    // frames never ask).
    Ui(const Style& style, const Ui& parent, int32_t element, int32_t row)
        : style(style), context_(parent.context_), update_(parent.update_), input_(parent.input_), parent_(&parent),
          element_(element), row_index_(row) {}

    Context& context_;
    const Sdk::UpdateParams& update_;
    mutable uint64_t id_ = 0;
    const Input* input_;
    mutable const Ui* parent_ = nullptr;  // set while id_ is still to be hashed
    int32_t element_ = 0, row_index_ = 0;
    ElementRow row_;
    PoolVector<ElementRow> rows_;
};

enum class Placement : int32_t {
    EntityName = 0,
    Transform = 1,
    TopLeft = 2,
    BottomLeft = 3,
    Left = 4,
    TopRight = 5,
    BottomRight = 6,
    Right = 7,
    Top = 8,
    Bottom = 9,
    Center = 10,
};

struct Window {
    Style style;
    Placement placement = Placement::Center;
    std::string entityName;  // EntityName
    MirnPluginMat4 matrix{};  // Transform
    // Navigation input: right, left, down, up, accept.
    std::array<bool, 5> navigation{};
    int32_t fill = 0;  // 0 none, 1 at least the viewport width, 2 also its height
    uint64_t key = 0;  // the window's identity, the same every frame
};

struct WindowState {
    std::vector<ItemRect> items;
    int64_t releaseNs = 0;
    std::optional<int64_t> navigationNs;
    Vec2 pressPoint;
    Vec2 focusPoint;
    uint64_t focusedId = 0;
    bool pressed = false;
    std::array<bool, 5> lastNavigation{};
    // The last world transform and its inverse (world windows mostly stand still).
    std::optional<std::array<float, 16>> transform;
    std::array<float, 16> inverse{};
};

// Draws one window this frame; `content` builds it (see Ui).
void window(Context& context, const Window& window, const Sdk::UpdateParams& update,
            FunctionRef<void(Ui&, const Input&)> content);

// The plane point a ray (in window coordinates) meets z = 0; its origin when it runs parallel.
Vec2 ray_plane_point(const std::array<float, 3>& origin, const std::array<float, 3>& direction);
// A 4x4 column-major inverse; the identity when the determinant is 0.
std::array<float, 16> invert(const std::array<float, 16>& m);
uint64_t hash_ids(uint64_t a, uint64_t b);

}  // namespace Mirn::Mui
