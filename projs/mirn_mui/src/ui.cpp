/*
 * Builds, lays out and draws one window per call, and keeps what must outlast the frame in a
 * WindowState found by the window's key. window() works out the transform and mouse position,
 * makes an Input from the events and the previous frame's item rectangles, then runs the content
 * callback on a Ui builder. Builders stage element indices in one shared Layout; finish() turns a
 * builder's part into rows, inner builders first, and shares spare width among stretch elements.
 * Drawing walks the finished tree and gathers the item rectangles for the next frame. Y points up,
 * and a position is a box's top-left corner.
 */
#include "projs/mirn_mui/src/ui.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "math/mat4.h"
#include "plugin_sdk/params.h"
#include "plugin_sdk/shared_key.h"

namespace Mirn::Mui {
namespace {

// Longest time from the last release to the next press that still makes a double click: half a
// second, exclusive.
constexpr int64_t kDoubleClickNs = 500'000'000;
// Navigation counts as active for three seconds after the last frame on which an input was held.
constexpr int64_t kNavigationNs = 3'000'000'000;
// Measured in the window's own units: pixels for a screen placement, units of the matrix's local
// space otherwise.
constexpr float kDoubleClickDistance = 10.0f;
// 45 degrees in radians, the half angle of the cone searched for the next focus item.
constexpr float kQuarterTurn = 0.7853982f;
constexpr Vec4 kWhite{1, 1, 1, 1};

// The drop-shadow state: tint shader, tint and scale around `body`, then reset.
template <class Body>
void with_shadow(DrawCtx& ctx, int32_t tintShader, const Style& style, Body&& body) {
    ctx.update.im_draw_push_shader(static_cast<uint32_t>(tintShader));
    ctx.update.im_draw_set_tint(style.shadow_color.data());
    ctx.scale = style.shadow_scale;
    body();
    // The reset goes to fixed values, white and scale 1, and not to what was set before. In nested
    // use the outer body therefore continues untinted once the inner call returns.
    ctx.update.im_draw_set_tint(kWhite.data());
    ctx.update.im_draw_pop_shader();
    ctx.scale = 1.0f;
}

// Declared early because drawing is recursive: an element may be a container, whose rows hold
// elements again.
void draw_element(const Layout& layout, const Element& e, DrawCtx& ctx, float x, float y, float w, float h);

// Places the elements of each row and either draws their shadows (pass 0) or the elements
// themselves (any other pass). Positions are worked out afresh from the stored sizes, so both
// passes land on the same places. The x and y given are the container's top-left corner, and rows
// go down from there by subtracting from y.
void visit_rows(const Layout& layout, const ContainerData& c, DrawCtx& ctx, float x, float y, float w) {
    const Align align = c.style->align.value_or(Align::Left);
    float rowY = -c.inset.y;
    for (uint32_t r = c.firstRow; r < c.firstRow + c.rowCount; ++r) {
        const Row& row = layout.rows[r];
        const Vec2 rowSize = row.size;
        // The alignment moves the row as a whole. With w = 200, a 60 wide row and an inset of 5,
        // Left starts at 5, Right at 135 and Center at 70; Center does not use the inset.
        float xOffset = align == Align::Left    ? c.inset.x
                        : align == Align::Right ? w - rowSize.x - c.inset.x
                                                : w / 2 - rowSize.x / 2;
        for (uint32_t i = row.first; i < row.first + row.count; ++i) {
            const Element& e = layout.elements[layout.order[i]];
            const Style& style = *e.style;
            const Sides& m = style.margin;
            const Sides& p = style.padding;
            const float eh = e.size.y;
            // The height left for content once the element's own margin and padding are taken from
            // the row height. An element with useRowHeight gets exactly this height and skips the
            // vertical alignment.
            const float available = rowSize.y - m.top - m.bottom - p.top - p.bottom;
            float v = 0;
            // Moving down is negative. With 40 available and an element 10 high, Bottom gives -30
            // and Center gives -15; any other alignment stays at the top with 0.
            if (!e.useRowHeight && style.vert_align == VertAlign::Bottom) v = eh - available;
            if (!e.useRowHeight && style.vert_align == VertAlign::Center) v = eh / 2 - available / 2;
            const float elementY = rowY + v;
            // From here on the box is the content box, inside margin and padding; draw_container
            // adds the padding back for its frame.
            const float bx = x + xOffset + m.left + p.left;
            const float by = y + elementY - m.top - p.top;
            const float bh = e.useRowHeight ? available : eh;
            const float bw = e.size.x;
            if (ctx.pass == 0) {
                with_shadow(ctx, c.tintShader, style, [&] {
                    if (style.shadow_dir)
                        draw_element(layout, e, ctx, bx + style.shadow_dir->x, by + style.shadow_dir->y, bw, bh);
                });
            } else {
                if (style.debug) draw_debug_boxes(ctx, x + xOffset, y + elementY, style, bw, bh, e.inset);
                if (style.shader) ctx.update.im_draw_push_shader(static_cast<uint32_t>(style.shader->id));
                if (e.interactionId) {
                    const ItemRect item{bx, by, bw, bh, *e.interactionId};
                    // Recorded in this pass only, so an element is listed once per frame. A
                    // container comes before the items inside it, which makes later entries the
                    // ones drawn on top. If an id is used twice the list keeps both rectangles and
                    // the map keeps the last.
                    ctx.items.push_back(item);
                    ctx.itemMap[item.id] = item;
                }
                draw_element(layout, e, ctx, bx, by, bw, bh);
                if (style.shader) ctx.update.im_draw_pop_shader();
            }
            // The advance is the outer width, the same measure finish() summed into the row size,
            // so that alignment and placement agree.
            xOffset += e.outerWidth();
        }
        rowY -= rowSize.y;
    }
}

// In pass 0 a container gives only the shadow of its frame. In pass 1 it draws the frame, then the
// shadows of its children, then the children, so a child's shadow lies on this frame but under all
// the siblings' own drawing.
void draw_container(const Layout& layout, const ContainerData& c, DrawCtx& ctx, float x, float y, float w, float h) {
    const Style& style = *c.style;
    const Sides& p = style.padding;
    // The frame covers the padding too, so the content box grows outwards: a 100 by 50 box with
    // padding 4 on all sides gives a frame of 108 by 58 that starts 4 further left and 4 higher.
    const float fx = x - p.left, fy = y + p.top, fw = w + p.left + p.right, fh = h + p.top + p.bottom;
    if (ctx.pass == 0) {
        with_shadow(ctx, c.tintShader, style, [&] {
            if (!c.noFrame && style.shadow_dir) draw_shape(ctx, style, fx, fy, fw, fh, c.glass);
        });
        return;
    }
    if (ctx.pass != 1) return;
    if (!c.noFrame) draw_shape(ctx, style, fx, fy, fw, fh, c.glass);
    // The pass lives in the shared context, so it is switched for the children and must be back at
    // 1 on return, as the caller goes on with its remaining siblings.
    ctx.pass = 0;
    visit_rows(layout, c, ctx, x, y, w);
    ctx.pass = 1;
    visit_rows(layout, c, ctx, x, y, w);
}

// The kind decides what e.data indexes: labels for a Label, containers for a Container. A Custom
// element without a draw function takes up space but shows nothing.
void draw_element(const Layout& layout, const Element& e, DrawCtx& ctx, float x, float y, float w, float h) {
    switch (e.kind) {
    case Element::Kind::Custom:
        if (e.draw) e.draw(ctx, x, y, w, h);
        break;
    case Element::Kind::Label: draw_label(ctx, layout.labels[e.data], x, y, w, h); break;
    case Element::Kind::Separator: draw_separator(ctx, e.style->border_color, x, y, w, h); break;
    case Element::Kind::Container: draw_container(layout, layout.containers[e.data], ctx, x, y, w, h); break;
    }
}

// Declared early because growth is recursive: a row grows its stretch elements, and a stretch
// container grows its own rows.
void stretch_rows(Layout& layout, uint32_t firstRow, uint32_t rowCount, float dx, float dy);

// What a stretch element does when its row grows it by (dx, dy) after it was sized: a stretch
// container passes it on to its own rows.
void grow_element(Layout& layout, Element& e, float dx, float dy) {
    if (e.kind == Element::Kind::Container) {
        const ContainerData& c = layout.containers[e.data];
        stretch_rows(layout, c.firstRow, c.rowCount, dx, dy);
    } else if (e.offset) {
        e.offset(dx, dy);
    }
}

// Each row with stretch elements shares dx among them (each also grows by dy) and grows by
// (dx, dy) itself; rows without any stay as they are.
void stretch_rows(Layout& layout, uint32_t firstRow, uint32_t rowCount, float dx, float dy) {
    for (uint32_t r = firstRow; r < firstRow + rowCount; ++r) {
        // A copy, so the growth has to be written back through layout.rows below.
        const Row row = layout.rows[r];
        const uint32_t count = row.stretchCount;
        if (count == 0) continue;
        const float n = static_cast<float>(count);
        for (uint32_t i = row.first; i < row.first + row.count; ++i) {
            Element& e = layout.elements[layout.order[i]];
            if (!e.stretch) continue;
            // Width is split and height is not, as elements of a row stand side by side. With dx =
            // 30, dy = 8 and three stretch elements, each grows by 10 and 8, and the row by 30 and
            // 8.
            e.size.x += dx / n;
            e.size.y += dy;
            grow_element(layout, e, dx / n, dy);
        }
        layout.rows[r].size.x += dx;
        layout.rows[r].size.y += dy;
    }
}

// Hashes the raw bytes in memory order, so (1, 2) and (2, 1) give different input.
uint64_t hash_pair(int32_t a, int32_t b) {
    uint8_t bytes[8];
    std::memcpy(bytes, &a, 4);
    std::memcpy(bytes + 4, &b, 4);
    return Sdk::sip_hash_1_3(bytes, 8);
}

MirnPluginMat4 to_mat(const std::array<float, 16>& m) {
    MirnPluginMat4 out{};
    std::memcpy(out.m, m.data(), sizeof out.m);
    return out;
}

// The anchor of a screen placement in normalised device coordinates.
std::optional<Vec2> anchor_of(Placement p) {
    // An empty result means the window is not pinned to the screen; window() then takes its
    // transform from an entity or from the given matrix.
    switch (p) {
    case Placement::TopLeft: return Vec2{-1, 1};
    case Placement::BottomLeft: return Vec2{-1, -1};
    case Placement::Left: return Vec2{-1, 0};
    case Placement::TopRight: return Vec2{1, 1};
    case Placement::BottomRight: return Vec2{1, -1};
    case Placement::Right: return Vec2{1, 0};
    case Placement::Top: return Vec2{0, 1};
    case Placement::Bottom: return Vec2{0, -1};
    case Placement::Center: return Vec2{0, 0};
    default: return std::nullopt;
    }
}

// The top-left corner of the root's outer box (Wo x Ho) for the placement.
Vec2 outer_corner(Placement p, float wo, float ho) {
    // The corner is relative to the anchor, with y up. For an outer box of 200 by 50, BottomRight
    // gives (-200, 50), so the box spans x from -200 to 0 and y from 50 down to 0. Center and the
    // placements without an anchor give (-100, 25), centred on the origin.
    switch (p) {
    case Placement::TopLeft: return {0, 0};
    case Placement::BottomLeft: return {0, ho};
    case Placement::Left: return {0, ho / 2};
    case Placement::TopRight: return {-wo, 0};
    case Placement::BottomRight: return {-wo, ho};
    case Placement::Right: return {-wo, ho / 2};
    case Placement::Top: return {-wo / 2, 0};
    case Placement::Bottom: return {-wo / 2, ho};
    default: return {-wo / 2, ho / 2};
    }
}

// Rows line up with the screen side the window is pinned to; the rest, world placements included,
// are centred.
Align default_align(Placement p) {
    switch (p) {
    case Placement::TopLeft:
    case Placement::BottomLeft:
    case Placement::Left: return Align::Left;
    case Placement::TopRight:
    case Placement::BottomRight:
    case Placement::Right: return Align::Right;
    default: return Align::Center;
    }
}

// Element by element as floats compare (a NaN never equals), without a branch per element.
bool same_floats(const std::array<float, 16>& a, const std::array<float, 16>& b) {
    bool same = true;
    for (size_t i = 0; i < a.size(); ++i) same &= a[i] == b[i];
    return same;
}

// Half the height is subtracted because r.y is the top edge.
Vec2 centre_of(const ItemRect& r) { return Vec2{r.x + r.w / 2, r.y - r.h / 2}; }
float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Focus follows the nearest item; a new direction moves it to the nearest item within 45°.
void update_focus(WindowState& state, const std::array<bool, 5>& nav) {
    // The focused item may have vanished since the last frame. The item nearest to the old focus
    // point then takes over; with no items at all, the id becomes 0 and the point the origin.
    bool known = false;
    for (const ItemRect& r : state.items) known |= r.id == state.focusedId;
    if (!known) {
        state.focusedId = 0;
        float best = INFINITY;
        Vec2 point{0, 0};
        for (const ItemRect& r : state.items) {
            const float d = distance(centre_of(r), state.focusPoint);
            if (d < best) best = d, point = centre_of(r), state.focusedId = r.id;
        }
        state.focusPoint = point;
    }
    auto direction = [](const std::array<bool, 5>& n) {
        // Entries 0 and 1 pull x up and down, 3 and 2 do the same for y, so opposite keys cancel
        // out. The result has length 1: 0 and 3 together give about (0.71, 0.71).
        const Vec2 d{float(n[0]) - float(n[1]), float(n[3]) - float(n[2])};
        if (d.x == 0 && d.y == 0) return Vec2{};
        const float length = std::hypot(d.x, d.y);
        return length > 0 ? Vec2{d.x / length, d.y / length} : Vec2{};
    };
    const Vec2 dir = direction(nav);
    // Compared with the direction of the previous frame, so a held key moves the focus once. Going
    // from one key to a diagonal counts as a new direction.
    if ((dir.x != 0 || dir.y != 0) && !(dir == direction(state.lastNavigation))) {
        float best = INFINITY;
        for (const ItemRect& r : state.items) {
            if (r.id == state.focusedId) continue;
            const Vec2 c = centre_of(r);
            const Vec2 to{c.x - state.focusPoint.x, c.y - state.focusPoint.y};
            const float d = std::hypot(to.x, to.y);
            // An item centred on the focus point has no direction, and the division below would be
            // by zero.
            if (d <= 0) continue;
            // Rounding can push the cosine slightly past 1, for which acos gives NaN; the clamp
            // prevents that.
            const float angle = std::acos(std::clamp((to.x * dir.x + to.y * dir.y) / d, -1.0f, 1.0f));
            if (angle < kQuarterTurn && d < best) best = d, state.focusedId = r.id, state.focusPoint = c;
        }
    }
    state.lastNavigation = nav;
}

}  // namespace

std::map<uint64_t, WindowState>& Context::windows() { return *windows_; }

// The order of the arguments matters: (a, b) and (b, a) are different input.
uint64_t hash_ids(uint64_t a, uint64_t b) {
    uint8_t bytes[16];
    std::memcpy(bytes, &a, 8);
    std::memcpy(bytes + 8, &b, 8);
    return Sdk::sip_hash_1_3(bytes, 16);
}

namespace {
// The parent goes into both hashes, so the same element and row position under two parents leads
// to different ids. An id depends on position alone and stays the same between frames as long as
// the structure above and before it does.
uint64_t child_id(uint64_t parent, int32_t element, int32_t row) {
    return hash_ids(parent, hash_ids(parent, hash_pair(element, row)));
}
}  // namespace

// The static is made on first use and lasts until the program ends, so the reference may be kept.
const Style& default_style() {
    static const Style kDefault;
    return kDefault;
}

// Labels and styles are only counted back to zero. Their objects stay and are overwritten by the
// next build, which reuses the memory they hold. Element, row and style references from the
// previous build must not be used after this.
void Layout::clear() {
    elements.clear();
    order.clear();
    rows.clear();
    containers.clear();
    labelCount = 0;
    styleCount = 0;
    staged.clear();
    stagedRowEnds.clear();
}

// Returns a pointer that holds while more styles are added, since each style is its own heap
// object and only the list of pointers moves. Passing the most recently kept style gives back that
// same object without a copy; an older kept one is copied again.
const Style* Layout::keep(const Style& style) {
    if (styleCount > 0 && &style == styles[styleCount - 1].get()) return &style;
    if (styleCount == styles.size()) styles.push_back(std::make_unique<Style>(style));
    else *styles[styleCount] = style;
    return styles[styleCount++].get();
}

// A slot reused from an earlier build still holds the old label's values until the caller
// overwrites them.
LabelData& Layout::newLabel() {
    if (labelCount == labels.size()) labels.emplace_back();
    return labels[labelCount++];
}

// Both indices are relative, r to this builder's first row and i to the start of that row. Neither
// is checked against the counts.
Element& Finished::element(size_t r, size_t i) const {
    return layout->elements[layout->order[layout->rows[firstRow + r].first + i]];
}

Vec2& Finished::rowSize(size_t r) const { return layout->rows[firstRow + r].size; }

// Applies to the rows of this builder only, and reaches deeper through their stretch containers.
void Finished::offset(float dx, float dy) const { stretch_rows(*layout, firstRow, rowCount, dx, dy); }

void Finished::draw(const Element& element, DrawCtx& ctx, float x, float y, float w, float h) const {
    draw_element(*layout, element, ctx, x, y, w, h);
}

Ui::Ui(const Style& style, Context& context, const Sdk::UpdateParams& update, uint64_t id, const Input* input,
       Layout* layout)
    : style_(nullptr), context_(context), update_(update), id_(id), input_(input),
      own_(layout ? nullptr : std::make_unique<Layout>()), layout_(layout ? layout : own_.get()) {
    // Clearing comes first, since it sets the style count back to zero and would otherwise drop
    // the style kept on the next line. Anything built earlier in a layout passed in is gone from
    // here on.
    layout_->clear();
    style_ = layout_->keep(style);
}

// A nested builder writes to the parent's layout. The current ends of the staged lists mark where
// its own part begins; the parent must not stage anything until this builder has finished or been
// destroyed.
Ui::Ui(const Style* style, const Ui& parent, int32_t element, int32_t row)
    : style_(style), context_(parent.context_), update_(parent.update_), input_(parent.input_), parent_(&parent),
      element_(element), row_index_(row), layout_(parent.layout_), stagedBegin_(parent.layout_->staged.size()),
      rowEndsBegin_(parent.layout_->stagedRowEnds.size()) {}

// A builder left without finishing takes its staged part with it.
Ui::~Ui() {
    if (finished_) return;
    if (layout_->staged.size() > stagedBegin_) layout_->staged.resize(stagedBegin_);
    if (layout_->stagedRowEnds.size() > rowEndsBegin_) layout_->stagedRowEnds.resize(rowEndsBegin_);
}

// Worked out on first use and then stored, so builders whose id is not asked for cost no hashing.
// Clearing parent_ marks it as done, and the parent must still be alive at the first call.
uint64_t Ui::id() const {
    if (parent_) {
        id_ = child_id(parent_->id(), element_, row_index_);
        parent_ = nullptr;
    }
    return id_;
}

int32_t Ui::elementsInRow() const {
    // Without an ended row of its own, this builder's current row starts where its staged part
    // does; the last entry in the shared list would then belong to an outer builder.
    const size_t rowBegin = layout_->stagedRowEnds.size() > rowEndsBegin_ ? layout_->stagedRowEnds.back() : stagedBegin_;
    return static_cast<int32_t>(layout_->staged.size() - rowBegin);
}

// The id of the position where the next element goes. A frame added right after this call has the
// same id in its inner builder, since frame() passes on the same two counts.
uint64_t Ui::childId() const { return child_id(id(), elementsInRow(), rowsSoFar()); }

// Stores a position in the shared staged list, not a count, so two equal ends in a row mean an
// empty row.
void Ui::endRow() { layout_->stagedRowEnds.push_back(static_cast<uint32_t>(layout_->staged.size())); }

void Ui::label(std::string_view text, const Vec4& color, int32_t font) {
    const float height = style_->text_height;
    LabelData& data = layout_->newLabel();
    data.text.assign(text_for_host(text));
    // Measured from the stored copy, which has the terminating zero that the incoming view may
    // lack.
    const Vec2 measured = text_size_z(update_, data.text.c_str(), height, font);
    data.color = color;
    data.lift = 0.1f * height;
    data.height = height;
    data.font = font;
    Element& e = newElement(style_);
    // The box is a tenth of the text height taller than the measured text, the same amount as the
    // lift: at height 20 both are 2.
    e.size = Vec2{measured.x, measured.y + 0.1f * height};
    e.kind = Element::Kind::Label;
    e.data = static_cast<uint32_t>(layout_->labelCount - 1);
}

void Ui::separator() {
    // Two spaces give the width. The measured height still counts towards the row, but when drawn
    // the separator takes the full height available in it.
    const Vec2 measured = text_size_z(update_, "  ", style_->text_height, style_->font ? style_->font->id : 0);
    Element& e = newElement(style_);
    e.size = measured;
    e.useRowHeight = true;
    e.kind = Element::Kind::Separator;
}

Finished Ui::finish() {
    Layout& l = *layout_;
    finished_ = true;
    // The staged rows (the last one ended here); an empty last row is dropped after another row.
    l.stagedRowEnds.push_back(static_cast<uint32_t>(l.staged.size()));
    size_t rowEnds = l.stagedRowEnds.size() - rowEndsBegin_;
    // Three elements followed by endRow() leave the ends 3 and 3, which make one row. Asking for
    // two ends first keeps the comparison inside this builder's part, and it lets an empty builder
    // end up with a single empty row.
    if (rowEnds >= 2 && l.stagedRowEnds[l.stagedRowEnds.size() - 2] == l.stagedRowEnds.back()) --rowEnds;
    Finished f;
    f.layout = &l;
    f.firstRow = static_cast<uint32_t>(l.rows.size());
    f.rowCount = static_cast<uint32_t>(rowEnds);
    size_t begin = stagedBegin_;
    bool stretching = false;
    for (size_t r = 0; r < rowEnds; ++r) {
        const size_t end = l.stagedRowEnds[rowEndsBegin_ + r];
        Row row;
        row.first = static_cast<uint32_t>(l.order.size());
        row.count = static_cast<uint32_t>(end - begin);
        for (size_t i = begin; i < end; ++i) {
            // Elements of nested builders lie between those of this one in the element list. The
            // order list gives each row one unbroken run, because inner builders have already
            // added theirs by now.
            l.order.push_back(l.staged[i]);
            const Element& e = l.elements[l.staged[i]];
            row.size.x += e.outerWidth();
            const float h = e.outerHeight();
            if (h > row.size.y) row.size.y = h;  // a NaN height never wins
            row.stretchCount += e.stretch ? 1 : 0;
        }
        // Rows are stacked, so the widest sets the width and the heights add up.
        f.total.x = std::max(f.total.x, row.size.x);
        f.total.y += row.size.y;
        stretching |= row.stretchCount > 0;
        l.rows.push_back(row);
        begin = end;
    }
    // Cuts the shared lists back to the outer builder's part, which its row and element counts
    // rely on.
    l.staged.resize(stagedBegin_);
    l.stagedRowEnds.resize(rowEndsBegin_);
    if (!stretching) return f;
    // Rows narrower than the widest share the rest among their stretch elements.
    for (uint32_t r = f.firstRow; r < f.firstRow + f.rowCount; ++r) {
        const Row row = l.rows[r];
        const uint32_t count = row.stretchCount;
        if (count == 0) continue;
        const float n = static_cast<float>(count);
        // With a total of 100, a row of 70 and two stretch elements, each gets 15. The widest row
        // has 0 left, and heights do not change here.
        const float left = f.total.x - row.size.x;
        for (uint32_t i = row.first; i < row.first + row.count; ++i) {
            Element& e = l.elements[l.order[i]];
            if (!e.stretch) continue;
            e.size.x += left / n;
            grow_element(l, e, left / n, 0);
        }
        l.rows[r].size.x += left;
    }
    return f;
}

void Ui::frame(const Style& child, bool noFrame, std::optional<Vec2> minSize, std::optional<uint64_t> interactionId,
               bool stretch, FunctionRef<void(Ui&)> content) {
    // Kept before the content runs, as the inner builder and the container both point at this
    // copy.
    const Style* kept = layout_->keep(child);
    Finished f;
    {
        Ui inner(kept, *this, elementsInRow(), rowsSoFar());
        content(inner);
        // Has to happen before the container element is made, because the new element belongs to
        // this builder's row and the staged list must be back in its state first.
        f = inner.finish();
    }
    const std::pair<float, float> inset = noFrame ? std::pair{0.0f, 0.0f} : child.shape_inset(f.total.x, f.total.y);
    Layout& l = *layout_;
    // Taken after the content has run: nested frames add containers of their own, and the index
    // stored below must be that of this one.
    ContainerData& c = l.containers.emplace_back();
    c.style = kept;
    c.firstRow = f.firstRow;
    c.rowCount = f.rowCount;
    c.glass = child.glass_frame ? std::optional(context_.glassShader()) : std::nullopt;
    c.tintShader = context_.tintShader();
    c.inset = Vec2{inset.first, inset.second};
    c.noFrame = noFrame;
    Element& e = newElement(kept);
    e.kind = Element::Kind::Container;
    e.data = static_cast<uint32_t>(l.containers.size() - 1);
    e.inset = c.inset;
    // The inset counts on both sides: content of 100 by 50 with an inset of 5 gives 110 by 60.
    // visit_rows starts its rows inside the same inset.
    e.size = Vec2{f.total.x + 2 * inset.first, f.total.y + 2 * inset.second};
    if (minSize) {
        // A positive component replaces the size found from the content; zero or less leaves that
        // axis as it is.
        if (minSize->x > 0) e.size.x = minSize->x;
        if (minSize->y > 0) {
            // The last row takes up the extra height, so vertical alignment inside it sees the
            // full space. With 60 found and 100 asked for, it grows by 40.
            if (minSize->y > e.size.y && f.rowCount > 0) f.rowSize(f.rowCount - 1).y += minSize->y - e.size.y;
            e.size.y = minSize->y;
        }
    }
    e.interactionId = interactionId;
    e.stretch = stretch;
}

// Solves o.z + t * d.z = 0 for the plane z = 0. From (0, 0, 10) along (1, 0, -2), t is 5 and the
// point (5, 0). A negative t is accepted, so a plane behind the origin gives a point too; a ray
// parallel to the plane gives the origin's own x and y.
Vec2 ray_plane_point(const std::array<float, 3>& o, const std::array<float, 3>& d) {
    if (std::fabs(d[2]) >= 1.1920929e-07f) {
        const float t = -o[2] / d[2];
        return Vec2{o[0] + t * d[0], o[1] + t * d[1]};
    }
    return Vec2{o[0], o[1]};
}

std::array<float, 16> invert(const std::array<float, 16>& m) {
    Mat4 in;
    std::memcpy(in.m, m.data(), sizeof in.m);
    const Mat4 out = mat4_inverse(in);
    std::array<float, 16> r{};
    std::memcpy(r.data(), out.m, sizeof out.m);
    return r;
}

void window(Context& context, const Window& w, const Sdk::UpdateParams& update,
            FunctionRef<void(Ui&, const Input&)> content) {
    // The state lasts between frames. The windows are in a std::map, so this reference stays valid
    // when the content opens another window that adds an entry.
    auto [slot, inserted] = context.windows().try_emplace(w.key);
    WindowState& state = slot->second;
    // The clock is read only on frames whose rules need it (most frames have no input at all).
    std::optional<int64_t> clockNs;
    auto now = [&] {
        if (!clockNs) clockNs = context.clock();
        return *clockNs;
    };
    if (inserted) state.releaseNs = now();
    const Sdk::ViewportInfo viewport = update.viewport_info();
    const float vw = static_cast<float>(viewport.width), vh = static_cast<float>(viewport.height);

    std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::optional<Vec2> anchor = anchor_of(w.placement);
    Vec2 mouse;
    if (anchor) {
        update.im_draw_push_view_space();
        // One unit becomes one pixel, with the origin at the anchor and y up.
        transform[0] = 2 / vw;
        transform[5] = 2 / vh;
        transform[12] = anchor->x;
        transform[13] = anchor->y;
        update.im_draw_push_matrix(to_mat(transform));
        const MirnPluginVec2 px = update.mouse_pos_px_with_offset();
        // Moves the pixel position to the anchor and turns y over. For TopRight on 1920 by 1080, a
        // pointer at (1900, 30) becomes (-20, -30).
        mouse = Vec2{(anchor->x + 1) * -0.5f * vw + px.x, (anchor->y + 1) * -0.5f * vh + (vh - px.y)};
    } else {
        if (w.placement == Placement::EntityName) {
            const Sdk::UpdateParams::Enabled enabled = update.entity_enabled(w.entityName);
            // These returns come before the matrix push, so there is nothing to pop. The window's
            // stored state is left as it was.
            if (enabled.status != 0 || !enabled.enabled) return;
            const std::optional<MirnPluginMat4> m = update.entity_world_matrix(w.entityName);
            if (!m) return;
            std::memcpy(transform.data(), m->m, sizeof m->m);
        } else {
            std::memcpy(transform.data(), w.matrix.m, sizeof w.matrix.m);
        }
        update.im_draw_push_matrix(to_mat(transform));
        const MirnPluginRay ray = update.mouse_ray();
        // The same bytes give the same inverse, whatever they hold; other bytes may still be
        // the same numbers (0 and -0).
        if (!state.transform ||
            (std::memcmp(state.transform->data(), transform.data(), sizeof transform) != 0 &&
             !same_floats(*state.transform, transform))) {
            state.transform = transform;
            state.inverse = invert(transform);
        }
        // The ray is brought into the window's own space, where the window lies in the plane z =
        // 0. The origin takes the translation in entries 12 to 14; a direction has no position and
        // leaves it out.
        const std::array<float, 16>& inv = state.inverse;
        const std::array<float, 3> o{
            inv[0] * ray.origin[0] + inv[4] * ray.origin[1] + inv[8] * ray.origin[2] + inv[12],
            inv[1] * ray.origin[0] + inv[5] * ray.origin[1] + inv[9] * ray.origin[2] + inv[13],
            inv[2] * ray.origin[0] + inv[6] * ray.origin[1] + inv[10] * ray.origin[2] + inv[14]};
        const std::array<float, 3> d{
            inv[0] * ray.direction[0] + inv[4] * ray.direction[1] + inv[8] * ray.direction[2],
            inv[1] * ray.direction[0] + inv[5] * ray.direction[1] + inv[9] * ray.direction[2],
            inv[2] * ray.direction[0] + inv[6] * ray.direction[1] + inv[10] * ray.direction[2]};
        mouse = ray_plane_point(o, d);
    }

    DrawCtx ctx{transform, {}, {}, update, 1, 1.0f};

    Input input;
    // The content runs before this frame's layout exists, so hit tests use the rectangles drawn
    // last time. A window seen for the first time has none.
    input.items = state.items;
    for (const ItemRect& r : state.items) input.itemMap[r.id] = r;
    input.mouse = mouse;
    input.pressEvent = update.mouse_pressed_since_last_swap();
    input.releaseEvent = update.mouse_released_since_last_swap();
    // Has to be tested before the next two statements, which overwrite the earlier press point and
    // release time it compares with. The clock is read only if all the cheaper conditions hold.
    input.doubleClick = !state.pressed && input.pressEvent && distance(mouse, state.pressPoint) < kDoubleClickDistance &&
                        now() - state.releaseNs < kDoubleClickNs;
    if (input.pressEvent) state.pressPoint = mouse, state.pressed = true;
    // The release is handled after the press, so a click that begins and ends within one frame
    // leaves the button up.
    if (input.releaseEvent) state.pressed = false, state.releaseNs = now();
    input.pressed = state.pressed;

    const bool anyNav = std::find(w.navigation.begin(), w.navigation.end(), true) != w.navigation.end();
    // Taken before the time is renewed below. The first input after a pause therefore only wakes
    // navigation, and an accept on that same frame is not reported.
    const bool recent = state.navigationNs && now() - *state.navigationNs < kNavigationNs;
    input.navigating = anyNav || recent;
    // Edge and held are told apart by the previous frame's inputs, which update_focus() replaces,
    // so both must be set before that call.
    input.acceptEdge = w.navigation[4] && !state.lastNavigation[4] && recent;
    input.acceptHeld = w.navigation[4] && state.lastNavigation[4] && recent;
    if (anyNav) {
        state.navigationNs = now();
    } else if (state.navigationNs && now() - *state.navigationNs > kNavigationNs) {
        state.navigationNs.reset();
    }
    update_focus(state, w.navigation);
    input.focusedId = state.focusedId;
    input.focusPoint = state.focusPoint;

    if (w.style.glass_frame) update.im_draw_latch_backbuffer(std::min(*w.style.glass_frame, 5));
    update.im_draw_set_write_z_buffer(false);

    // The same for every window: ids tell elements apart within one window, and the window key
    // separates the stored states.
    static const uint64_t kRootId = hash_pair(0, 0);
    // The context's arrays, unless a window around this one holds them.
    struct Borrowed {
        Context& context;
        Layout* layout;
        // Declared before the root builder and so destroyed after it, also when the content
        // throws; the builder's destructor may still touch the layout. With no layout borrowed
        // there is nothing to return, and the builder makes its own.
        ~Borrowed() {
            if (layout) context.returnLayout();
        }
    } borrowed{context, context.borrowLayout()};
    Ui rootUi(w.style, context, update, kRootId, &input, borrowed.layout);
    Layout& layout = rootUi.layout();
    // The root builder's own copy of the window style, before anything was made with it.
    Style& rootStyle = layout.lastKept();
    if (!rootStyle.align) rootStyle.align = default_align(w.placement);
    // The whole content becomes one container, the only element of the root builder, which is why
    // element(0, 0) below is the window itself.
    rootUi.frame(rootUi.style(), false, std::nullopt, std::nullopt, true, [&](Ui& ui) { content(ui, input); });
    const Finished built = rootUi.finish();
    Element& root = built.element(0, 0);

    if ((w.fill == 1 || w.fill == 2) && root.size.x < vw) {
        const float grow = vw - root.size.x;
        root.size.x = vw;
        // The added width is handed down to the stretch elements in the rows. The height set below
        // enlarges the box alone and moves no rows.
        grow_element(layout, root, grow, 0);
    }
    if (w.fill == 2 && root.size.y < vh) root.size.y = vh;

    const Sides& m = rootStyle.margin;
    const Sides& p = rootStyle.padding;
    const Vec2 corner = outer_corner(w.placement, root.outerWidth(), root.outerHeight());
    const float fx = corner.x + m.left + p.left, fy = corner.y - m.top - p.top;
    const float fw = root.size.x, fh = root.size.y;

    // The window's own shadow comes first, so that the frame and content of the second pass cover
    // it.
    ctx.pass = 0;
    built.draw(root, ctx, fx, fy, fw, fh);
    ctx.pass = 1;
    if (rootStyle.debug) draw_debug_boxes(ctx, corner.x, corner.y, rootStyle, fw, fh, root.inset);
    built.draw(root, ctx, fx, fy, fw, fh);

    if (rootStyle.debug) {
        bool hit = false;
        // Goes from the last drawn item to the first, so the topmost one under the mouse is filled
        // and the others are only outlined.
        for (auto it = ctx.items.rbegin(); it != ctx.items.rend(); ++it) {
            const bool inside = mouse.x >= it->x && mouse.x <= it->x + it->w && mouse.y <= it->y &&
                                mouse.y >= it->y - it->h;
            const MirnPluginVec3 c{it->x + it->w / 2, it->y - it->h / 2, 0};
            const MirnPluginVec2 size{it->w * ctx.scale, it->h * ctx.scale};
            if (inside && !hit) {
                hit = true;
                update.im_draw_add_rectangle(c, size, Vec4{0, 0, 1, 0.2f}.data());
            } else {
                update.im_draw_add_rectangle_border(c, size, 1 * ctx.scale, Vec4{1, 0, 0, 1}.data());
            }
        }
    }
    // Becomes the next frame's input.items and the set that update_focus() chooses from.
    state.items = ctx.items;

    update.im_draw_set_write_z_buffer(true);
    // Has zero alpha and is drawn with z writing on again, after the elements were drawn with it
    // off.
    update.im_draw_add_rectangle(MirnPluginVec3{corner.x + fw / 2, corner.y - fh / 2, 0}, MirnPluginVec2{fw, fh},
                                 Vec4{0, 0, 0, 0}.data());
    update.im_draw_pop_matrix();
    // Undone in the reverse order of the pushes; the view space was pushed only for screen
    // placements.
    if (anchor) update.im_draw_pop_view_space();
    // Uses the state after this frame's events, so a press made in this very frame already counts.
    if (mouse.x >= corner.x && mouse.x <= corner.x + fw && mouse.y <= corner.y && mouse.y >= corner.y - fh &&
        state.pressed)
        update.inhibit_mouse_look();
}

}  // namespace Mirn::Mui
