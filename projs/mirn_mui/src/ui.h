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
// Threads: the update callback's. The tree is flat: every element, row, container, label text
// and style of one window lives in arrays of its `Layout`, and elements refer to each other and
// to their styles by position or pointer into those arrays, never by copy. A window reuses the
// context's layout, so a frame takes no memory once the first frames have sized the arrays.
// The trap: a container widened after it was made passes the change on to its stretch elements
// (Finished::offset); sizes are read when drawing, so nothing may copy them at build time. A
// layout's contents are valid until the next window is built on it.
//
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// The style of an element made without one.
const Style& default_style();

struct Element {
    // What draws it: a callable of its own, or one of the library's kinds (data in the layout).
    enum class Kind : uint8_t { Custom = 0, Label = 1, Separator = 2, Container = 3 };

    Element() = default;
    explicit Element(const Style* style) : style(style) {}

    const Style* style = &default_style();  // lives at least as long as the layout
    std::optional<uint64_t> interactionId;
    DrawFn draw;      // Custom
    OffsetFn offset;  // Custom: told how much a stretch grew it
    Vec2 size;
    Vec2 inset;
    bool stretch = false;
    bool useRowHeight = false;
    Kind kind = Kind::Custom;
    uint32_t data = 0;  // Label: position in Layout::labels; Container: in Layout::containers

    float outerWidth() const {
        const Style& s = *style;
        return size.x + s.margin.left + s.margin.right + s.padding.left + s.padding.right;
    }
    float outerHeight() const {
        const Style& s = *style;
        return size.y + s.margin.top + s.margin.bottom + s.padding.top + s.padding.bottom;
    }
};

struct Row {
    uint32_t first = 0;  // position in Layout::order
    uint32_t count = 0;
    uint32_t stretchCount = 0;  // elements with `stretch`
    Vec2 size;
};

// What a framed container keeps for drawing: its rows in Layout::rows.
struct ContainerData {
    const Style* style = nullptr;
    uint32_t firstRow = 0, rowCount = 0;
    std::optional<int32_t> glass;
    int32_t tintShader = 0;
    Vec2 inset;
    bool noFrame = false;
};

// The arrays of one window's tree (see the opening). `labels` and `styles` keep their entries
// (and the entries' own memory) across frames; only the counts restart.
struct Layout {
    std::vector<Element> elements;  // in the order they were made; never moved within a frame
    std::vector<uint32_t> order;     // positions in `elements`, row by row
    std::vector<Row> rows;
    std::vector<ContainerData> containers;
    std::vector<LabelData> labels;
    size_t labelCount = 0;
    std::vector<std::unique_ptr<Style>> styles;
    size_t styleCount = 0;
    // Elements (positions in `elements`) and row ends of the builders still open (a stack: a
    // nested builder's part lies above its parent's and goes to `order` when it finishes).
    std::vector<uint32_t> staged;
    std::vector<uint32_t> stagedRowEnds;

    void clear();
    // A copy of `style` that lives as long as this frame's tree (`style` itself when it is the
    // last one kept).
    const Style* keep(const Style& style);
    Style& lastKept() { return *styles[styleCount - 1]; }
    LabelData& newLabel();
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

// What Ui::finish measured: the builder's rows, Layout::rows[firstRow, firstRow + rowCount).
struct Finished {
    Layout* layout = nullptr;
    uint32_t firstRow = 0, rowCount = 0;
    Vec2 total;

    // Element i of row r.
    Element& element(size_t r, size_t i) const;
    Vec2& rowSize(size_t r) const;
    // Widens the rows by (dx, dy): each row with stretch elements shares dx among them.
    void offset(float dx, float dy) const;
    // Draws one element of the layout (a container with everything in it).
    void draw(const Element& element, DrawCtx& ctx, float x, float y, float w, float h) const;
};

struct Window;

class Ui {
public:
    // A root builder: on `layout` (cleared first), or on a layout of its own when null.
    Ui(const Style& style, Context& context, const Sdk::UpdateParams& update, uint64_t id, const Input* input = nullptr,
       Layout* layout = nullptr);
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    // The style every element made from here on takes (a label's text colour and height, ...).
    const Style& style() const { return *style_; }
    void setStyle(const Style& style) { style_ = layout_->keep(style); }
    // The same without a copy: `style` must outlive the window being built (its drawing included).
    void useStyle(const Style& style) { style_ = &style; }

    const Input* input() const { return input_; }
    Context& context() const { return context_; }
    const Sdk::UpdateParams& update() const { return update_; }
    Layout& layout() const { return *layout_; }
    uint64_t id() const;

    void add(Element&& element) {
        layout_->staged.push_back(static_cast<uint32_t>(layout_->elements.size()));
        layout_->elements.push_back(std::move(element));
    }
    // Ends the current row; the next element starts a new one.
    void endRow();
    // Text in `color` and font handle `font` (0: the host's default font).
    void label(std::string_view text, const Vec4& color, int32_t font);
    // A vertical line in the style's border colour, two spaces wide, as high as its row.
    void separator();
    // A nested container as one element of the current row.
    void frame(const Style& child, bool noFrame, std::optional<Vec2> minSize, std::optional<uint64_t> interactionId,
               bool stretch, FunctionRef<void(Ui&)> content);
    Finished finish();

    // The id of the next child builder, from its position in this one.
    uint64_t childId() const;

private:
    // A child builder of `parent` at (element, row): its id is hashed when first asked for (most
    // frames never ask).
    Ui(const Style* style, const Ui& parent, int32_t element, int32_t row);
    Element& newElement(const Style* style) {
        layout_->staged.push_back(static_cast<uint32_t>(layout_->elements.size()));
        return layout_->elements.emplace_back(style);
    }
    int32_t rowsSoFar() const { return static_cast<int32_t>(layout_->stagedRowEnds.size() - rowEndsBegin_); }
    int32_t elementsInRow() const;

    const Style* style_;
    Context& context_;
    const Sdk::UpdateParams& update_;
    mutable uint64_t id_ = 0;
    const Input* input_;
    mutable const Ui* parent_ = nullptr;  // set while id_ is still to be hashed
    int32_t element_ = 0, row_index_ = 0;
    std::unique_ptr<Layout> own_;
    Layout* layout_;
    size_t stagedBegin_ = 0, rowEndsBegin_ = 0;  // this builder's part of the staging stacks
    bool finished_ = false;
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
