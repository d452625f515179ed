#include "mirn_rs/flexbox/flex_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace mirn_rs::flex {

namespace {

using OptF = std::optional<float>;
constexpr float kInf = std::numeric_limits<float>::infinity();

OptF resolve(const Length& length, OptF basis) {
    switch (length.unit) {
        case Length::Unit::points:
            return length.value;
        case Length::Unit::percent:
            if (basis) return length.value * *basis;
            return std::nullopt;
        case Length::Unit::automatic:
            break;
    }
    return std::nullopt;
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

bool has_ratio(float r) { return r > 0.0f && !std::isnan(r); }

// Size in `to_axis` of a box whose size in the other axis is `v` (0 width, 1 height).
float through_ratio(float v, float ratio, int to_axis) {
    float out = to_axis == 0 ? v * ratio : v / ratio;
    return std::isnan(out) ? 0.0f : out;
}

}  // namespace

struct FlexSolver {
    // `own_content`: the max-content size of the node's items alone, without its own ratio
    // making an open axis follow the other (an absolutely positioned box's minimum width).
    enum class Mode { min_content, max_content, own_content, final_layout };
    struct Result {
        float size[2] = {0, 0};
        float baseline = 0;  // from the top of the border box
    };

    Tree& tree;

    // Sizing runs repeat for the same node and constraints (base size, minimum, cross size,
    // baseline, final pass); within one layout the styles stay, so their results are kept.
    struct CacheEntry {
        OptF known[2];
        bool definite[2];
        Mode mode;
        bool baseline;
        Result result;
        int32_t next;  // the node's next entry, -1 at the end
    };
    std::vector<CacheEntry> cache;  // one list per node through `next`, heads in cache_head
    std::vector<int32_t> cache_head;

    // `baseline`: the caller aligns by the node's baseline (it costs a run of the first child).
    Result run(NodeId node, const OptF known[2], const bool definite[2], Mode mode, bool baseline = false) {
        const Tree::Node& n = tree.nodes_[node];
        if (n.children.empty()) return leaf(n.style, known, definite, mode != Mode::own_content);  // its own rectangle is the parent's to write
        if (mode == Mode::final_layout) return compute(node, known, definite, mode, baseline);
        // Without text or wrapping a leaf's min- and max-content sizes agree, and so, by
        // induction, do every container's: the two runs are one.
        if (mode == Mode::min_content) mode = Mode::max_content;
        int32_t& head = cache_head[static_cast<size_t>(node)];
        for (int32_t i = head; i >= 0; i = cache[static_cast<size_t>(i)].next) {
            const CacheEntry& e = cache[static_cast<size_t>(i)];
            if (e.mode == mode && e.known[0] == known[0] && e.known[1] == known[1] && e.definite[0] == definite[0] &&
                e.definite[1] == definite[1] && (e.baseline || !baseline)) {
                return e.result;
            }
        }
        Result r = compute(node, known, definite, mode, baseline);
        cache.push_back(CacheEntry{{known[0], known[1]}, {definite[0], definite[1]}, mode, baseline, r, head});
        head = static_cast<int32_t>(cache.size() - 1);
        return r;
    }

    // A node without children: its padding, or the size it was given; with an aspect ratio and a
    // definite size in the other axis, an open axis takes its size through the ratio (the empty
    // box's content size there, as for a container below). The baseline at the bottom.
    static Result leaf(const Style& st, const OptF known[2], const bool definite[2], bool use_ratio) {
        Result r;
        for (int a = 0; a < 2; ++a) r.size[a] = known[a] ? *known[a] : padding_sum(st, a);
        if (use_ratio && has_ratio(st.aspect_ratio)) {
            for (int a = 0; a < 2; ++a) {
                if (!known[a] && known[1 - a] && definite[1 - a]) {
                    r.size[a] = std::max(r.size[a], through_ratio(*known[1 - a], st.aspect_ratio, a));
                }
            }
        }
        r.baseline = r.size[1];
        return r;
    }

    // One flex item's resolved sizing values along both axes (border-box, points).
    struct Item {
        NodeId id = -1;
        OptF size[2];
        float min[2] = {0, 0};
        float max[2] = {kInf, kInf};
        float ratio = 0;
        OptF cross_definite;  // cross size known before the line is sized (set or stretched)
        OptF fit_width;       // in a column: the width it asks for at its own height, before flexing
        float base = 0, hypothetical = 0, target = 0, cross = 0, ascent = 0;
        bool frozen = false;
        float violation = 0;
    };

    // The items of the containers being laid out, innermost last. Reserved for every node up
    // front (a recursion path never holds more), so it never moves while a container uses it.
    std::vector<Item> stack;

    struct Items {
        Item* first;
        Item* last;
        Item* begin() const { return first; }
        Item* end() const { return last; }
        size_t size() const { return static_cast<size_t>(last - first); }
        Item& operator[](size_t i) const { return first[i]; }
    };

    static float padding_sum(const Style& s, int axis) { return axis == 0 ? s.padding[1] + s.padding[3] : s.padding[0] + s.padding[2]; }
    static float padding_start(const Style& s, int axis) { return axis == 0 ? s.padding[3] : s.padding[0]; }

    static float clamp_axis(const Item& it, int axis, float v) { return std::max(it.min[axis], std::min(v, it.max[axis])); }

    // Sizes, min and max of `node` against a containing block of `basis`. An auto width of an
    // absolutely positioned box with a ratio also takes the height's min/max through the ratio
    // (as in CSS: its height then follows the width, held by its own limits alone);
    // `limits_through_ratio` carries them both ways, for any box.
    void resolveSizing(Item& it, const Style& s, const OptF basis[2]) {
        it.ratio = has_ratio(s.aspect_ratio) ? s.aspect_ratio : 0.0f;
        OptF specified[2];
        for (int a = 0; a < 2; ++a) {
            specified[a] = resolve(s.size[a], basis[a]);
            it.min[a] = std::max(0.0f, resolve(s.min_size[a], basis[a]).value_or(0.0f));
            it.max[a] = resolve(s.max_size[a], basis[a]).value_or(kInf);
            it.min[a] = std::max(it.min[a], padding_sum(s, a));
        }
        for (int a = 0; a < 2; ++a) {
            it.size[a] = specified[a];
            if (specified[a]) it.size[a] = clamp_axis(it, a, *specified[a]);
        }
        if (it.ratio > 0) {
            // From each axis' own limits; a carried minimum stays within the maximum it meets,
            // and a carried maximum above the minimum it meets.
            const float own_min[2] = {it.min[0], it.min[1]};
            const float own_max[2] = {it.max[0], it.max[1]};
            for (int a = 0; a < 2; ++a) {
                int b = 1 - a;
                if (specified[a]) continue;
                if (!s.limits_through_ratio && !(s.position == Position::absolute && a == 0)) continue;
                if (std::isfinite(own_max[b])) {
                    it.max[a] = std::min(it.max[a], std::max(through_ratio(own_max[b], it.ratio, a), own_min[a]));
                }
                if (own_min[b] > 0) it.min[a] = std::max(it.min[a], std::min(through_ratio(own_min[b], it.ratio, a), own_max[a]));
            }
        }
    }

    Result compute(NodeId node, const OptF known[2], const bool definite[2], Mode mode, bool want_baseline) {
        Tree::Node& n = tree.nodes_[node];
        const Style& st = n.style;
        const int main = st.direction == Direction::row ? 0 : 1;
        const int cross = 1 - main;
        const Mode child_mode = mode == Mode::min_content ? Mode::min_content : Mode::max_content;

        OptF inner[2];
        OptF basis[2];
        for (int a = 0; a < 2; ++a) {
            if (known[a]) inner[a] = std::max(0.0f, *known[a] - padding_sum(st, a));
            if (known[a] && definite[a]) basis[a] = inner[a];
        }
        const float gap = std::max(0.0f, resolve(st.gap[main], basis[main]).value_or(0.0f));
        AlignItems align = st.align_items;
        if (align == AlignItems::baseline && main == 1) align = AlignItems::start;

        // Which of a laid-out item's sizes its own children may resolve percentages against.
        // A size that a ratio makes from a definite one is definite too.
        auto item_definite = [&](const Item& it, bool def[2]) {
            def[main] = basis[main].has_value() || it.size[main].has_value();
            def[cross] = it.size[cross].has_value() || it.cross_definite.has_value() ||
                         // A stretched item lays out its content with the stretched size as definite.
                         (align == AlignItems::stretch && tree.nodes_[it.id].style.size[cross].unit == Length::Unit::automatic);
            def[0] = true;  // a laid-out box's width is definite for its children, whatever set it
            if (it.ratio > 0) def[1] = true;  // and so is a height that the ratio makes from it
        };

        const size_t stack_base = stack.size();
        for (NodeId child : n.children) {
            const Style& cs = tree.nodes_[child].style;
            if (cs.position == Position::absolute) continue;
            Item it;
            it.id = child;
            resolveSizing(it, cs, basis);
            if (it.size[cross]) {
                it.cross_definite = it.size[cross];
            } else if (align == AlignItems::stretch && basis[cross] && cs.size[cross].unit == Length::Unit::automatic) {
                // Only an auto cross size stretches: a percentage that cannot resolve acts as
                // auto for sizing but is not auto, so the item keeps its content size. And only
                // a definite container makes the stretched size known before the line is sized.
                it.cross_definite = clamp_axis(it, cross, *basis[cross]);
            }
            // A column item's height depends on its width: without a set or stretched width it
            // is measured at its fit-content width (max-content, as min-content is the same),
            // which its height property (not its flexed height) decides. Its content size
            // suggestion treats that height as auto, so there the width is measured without it.
            OptF measure_cross = it.cross_definite;
            OptF content_cross = it.cross_definite;
            if (main == 1) {
                it.fit_width = clamp_axis(it, 0, measure(child, 0, std::nullopt, child_mode, std::nullopt, it.size[1]));
                if (!measure_cross) measure_cross = it.fit_width;
                if (!content_cross) {
                    content_cross = it.size[1] ? clamp_axis(it, 0, measure(child, 0, std::nullopt, child_mode)) : it.fit_width;
                }
            }
            // Flex base size (flex-basis auto: the main size property, else through the ratio,
            // else the content).
            if (it.size[main]) {
                it.base = *it.size[main];
            } else if (it.ratio > 0 && it.cross_definite) {
                it.base = through_ratio(*it.cross_definite, it.ratio, main);
            } else {
                it.base = measure(child, main, measure_cross, child_mode);
                // A ratio box's intrinsic width obeys its height limits carried through the ratio.
                if (it.ratio > 0 && main == 0) {
                    const OptF min_h = resolve(cs.min_size[1], basis[1]);
                    const OptF max_h = resolve(cs.max_size[1], basis[1]);
                    if (max_h) it.base = std::min(it.base, through_ratio(*max_h, it.ratio, 0));
                    if (min_h) it.base = std::max(it.base, through_ratio(*min_h, it.ratio, 0));
                }
            }
            it.base = std::max(it.base, padding_sum(cs, main));
            // Automatic minimum size: the content size suggestion, capped by a specified size.
            if (cs.min_size[main].unit == Length::Unit::automatic) {
                float content = measure(child, main, content_cross, Mode::min_content);
                if (it.ratio > 0) {
                    if (std::isfinite(it.max[cross])) content = std::min(content, through_ratio(it.max[cross], it.ratio, main));
                    content = std::max(content, through_ratio(it.min[cross], it.ratio, main));
                }
                if (it.size[main]) content = std::min(content, *it.size[main]);
                it.min[main] = std::max(it.min[main], std::min(content, it.max[main]));
            }
            it.hypothetical = clamp_axis(it, main, it.base);
            stack.push_back(it);
        }
        const Items items{stack.data() + stack_base, stack.data() + stack.size()};

        const size_t count = items.size();
        const float gaps = count > 1 ? gap * static_cast<float>(count - 1) : 0.0f;
        float hypothetical_sum = gaps;
        for (const Item& it : items) hypothetical_sum += it.hypothetical;
        const float available = inner[main] ? *inner[main] : hypothetical_sum;
        resolveFlexibleLengths(items, tree, main, available, gaps, hypothetical_sum < available);

        // Hypothetical cross sizes, then the line. A column's own auto width is what its items
        // ask for before they flex (their max-content contributions: a ratio item's width from
        // its hypothetical height), not the widths they end with; an auto height follows the line.
        float line_cross = 0, max_ascent = 0, max_descent = 0, asked_width = 0;
        for (Item& it : items) {
            if (it.size[cross]) {
                it.cross = *it.size[cross];
            } else if (it.ratio > 0) {
                it.cross = clamp_axis(it, cross, through_ratio(it.target, it.ratio, cross));
            } else {
                OptF k[2];
                k[main] = it.target;
                // Laid out at its flexed main size, which its content may resolve percentages
                // against only where that size is definite.
                bool def[2];
                item_definite(it, def);
                def[cross] = false;
                it.cross = clamp_axis(it, cross, run(it.id, k, def, child_mode).size[cross]);
            }
            const bool from_ratio = !it.size[cross] && it.ratio > 0;
            const float asked = from_ratio ? clamp_axis(it, cross, through_ratio(it.hypothetical, it.ratio, cross))
                                           : it.fit_width ? *it.fit_width : it.cross;
            asked_width = std::max(asked_width, asked);
            if (align == AlignItems::baseline) {
                OptF k[2];
                k[main] = it.target;
                k[cross] = it.cross;
                bool def[2];
                item_definite(it, def);
                it.ascent = run(it.id, k, def, child_mode, true).baseline;
                max_ascent = std::max(max_ascent, it.ascent);
                max_descent = std::max(max_descent, it.cross - it.ascent);
            } else {
                line_cross = std::max(line_cross, it.cross);
            }
        }
        line_cross = std::max(line_cross, max_ascent + max_descent);
        if (inner[cross]) line_cross = *inner[cross];
        for (Item& it : items) {
            if (align == AlignItems::stretch && !it.size[cross] && tree.nodes_[it.id].style.size[cross].unit == Length::Unit::automatic) {
                it.cross = clamp_axis(it, cross, line_cross);
            }
        }

        float used = gaps;
        for (const Item& it : items) used += it.target;
        const float free_space = available - used;
        float offset = 0, between = 0;
        const float items_f = static_cast<float>(count);
        switch (st.justify_content) {
            case JustifyContent::start:
            case JustifyContent::stretch:
                break;
            case JustifyContent::end:
                offset = free_space;
                break;
            case JustifyContent::center:
                offset = free_space / 2;
                break;
            case JustifyContent::space_between:
                if (count > 1 && free_space > 0) between = free_space / (items_f - 1);
                break;
            // Both fall back to a safe centre: overflowing items start at the start edge.
            case JustifyContent::space_around:
                if (count > 0 && free_space > 0) {
                    between = free_space / items_f;
                    offset = between / 2;
                }
                break;
            case JustifyContent::space_evenly:
                if (count > 0 && free_space > 0) {
                    between = free_space / (items_f + 1);
                    offset = between;
                }
                break;
        }

        Result result;
        result.size[main] = known[main] ? *known[main] : used + padding_sum(st, main);
        const float content_cross = cross == 0 ? asked_width : line_cross;
        result.size[cross] = known[cross] ? *known[cross] : content_cross + padding_sum(st, cross);
        // A box with a ratio and a definite size in one axis has its content sizes in the other
        // axis from the ratio (what an auto size there becomes).
        if (mode != Mode::own_content && has_ratio(st.aspect_ratio)) {
            for (int a = 0; a < 2; ++a) {
                if (!known[a] && known[1 - a] && definite[1 - a]) {
                    result.size[a] = std::max(result.size[a], through_ratio(*known[1 - a], st.aspect_ratio, a));
                }
            }
        }
        result.baseline = result.size[1];  // no items: synthesised from the bottom edge

        float cursor = padding_start(st, main) + offset;
        bool baseline_set = false;
        for (size_t i = 0; i < count; ++i) {
            Item& it = items[i];
            float main_pos = cursor;
            cursor += it.target + gap + between;
            float cross_pos = padding_start(st, cross);
            switch (align) {
                case AlignItems::start:
                case AlignItems::stretch:
                    break;
                case AlignItems::end:
                    cross_pos += line_cross - it.cross;
                    break;
                case AlignItems::center:
                    cross_pos += (line_cross - it.cross) / 2;
                    break;
                case AlignItems::baseline:
                    cross_pos += max_ascent - it.ascent;
                    break;
            }
            Layout l;
            float pos[2];
            float size[2];
            pos[main] = main_pos;
            pos[cross] = cross_pos;
            size[main] = it.target;
            size[cross] = it.cross;
            if (want_baseline && !baseline_set) {
                baseline_set = true;
                if (align == AlignItems::baseline) {
                    result.baseline = padding_start(st, cross) + max_ascent;
                } else {
                    OptF k[2] = {size[0], size[1]};
                    bool def[2];
                    item_definite(it, def);
                    result.baseline = pos[1] + run(it.id, k, def, child_mode, true).baseline;
                }
            }
            if (mode != Mode::final_layout) continue;
            const Style& cs = tree.nodes_[it.id].style;
            l.x = pos[0] + finite_or_zero(resolve(cs.inset[3], inner[0]).value_or(0.0f));
            l.y = pos[1] + finite_or_zero(resolve(cs.inset[0], inner[1]).value_or(0.0f));
            l.width = size[0];
            l.height = size[1];
            tree.nodes_[it.id].layout = l;
            OptF k[2] = {size[0], size[1]};
            bool def[2];
            item_definite(it, def);
            run(it.id, k, def, Mode::final_layout);
        }

        stack.resize(stack_base);
        if (mode == Mode::final_layout) layoutAbsolute(n, result.size);
        return result;
    }

    static void resolveFlexibleLengths(const Items& items, const Tree& tree, int main, float available, float gaps, bool grow) {
        auto factor = [&](const Item& it) {
            const Style& s = tree.nodes_[it.id].style;
            return grow ? std::max(0.0f, s.flex_grow) : std::max(0.0f, s.flex_shrink);
        };
        for (Item& it : items) {
            it.target = it.hypothetical;
            it.frozen = factor(it) == 0.0f || (grow && it.base > it.hypothetical) || (!grow && it.base < it.hypothetical);
        }
        auto free_space = [&]() {
            float used = gaps;
            for (const Item& it : items) used += it.frozen ? it.target : it.base;
            return available - used;
        };
        const float initial_free = free_space();
        for (;;) {
            bool any = false;
            float factors = 0, scaled = 0;
            for (const Item& it : items) {
                if (it.frozen) continue;
                any = true;
                factors += factor(it);
                scaled += factor(it) * it.base;
            }
            if (!any) break;
            float remaining = free_space();
            if (factors < 1.0f && std::fabs(initial_free * factors) < std::fabs(remaining)) remaining = initial_free * factors;
            for (Item& it : items) {
                if (it.frozen) continue;
                it.target = it.base;
                if (remaining != 0.0f) {
                    if (grow) {
                        if (factors > 0) it.target = it.base + remaining * factor(it) / factors;
                    } else if (scaled > 0) {
                        it.target = it.base - std::fabs(remaining) * factor(it) * it.base / scaled;
                    }
                }
            }
            float total_violation = 0;
            for (Item& it : items) {
                if (it.frozen) continue;
                float clamped = std::max(it.min[main], std::min(it.target, it.max[main]));
                it.violation = clamped - it.target;
                it.target = clamped;
                total_violation += it.violation;
            }
            for (Item& it : items) {
                if (it.frozen) continue;
                if (total_violation == 0.0f || (total_violation > 0 && it.violation > 0) || (total_violation < 0 && it.violation < 0)) {
                    it.frozen = true;
                }
            }
        }
    }

    // Natural border-box size of `node` in `axis` (min- or max-content), with the other axis
    // fixed when `other` holds a value.
    float measure(NodeId node, int axis, OptF other, Mode mode, OptF known_w = std::nullopt, OptF known_h = std::nullopt) {
        OptF k[2] = {known_w, known_h};
        if (other) k[1 - axis] = other;
        bool def[2] = {k[0].has_value(), k[1].has_value()};
        return run(node, k, def, mode).size[axis];
    }

    // Absolutely positioned children: their containing block is this node's padding box, all
    // four insets are set, so left and top place them and an auto size stretches between the
    // insets (the width first, the height through the aspect ratio when there is one); a set
    // height gives an auto width through the ratio.
    void layoutAbsolute(const Tree::Node& n, const float size[2]) {
        OptF box[2] = {size[0], size[1]};
        for (NodeId child : n.children) {
            const Style& cs = tree.nodes_[child].style;
            if (cs.position != Position::absolute) continue;
            Item it;
            it.id = child;
            resolveSizing(it, cs, box);
            float top = resolve(cs.inset[0], box[1]).value_or(0.0f);
            float right = resolve(cs.inset[1], box[0]).value_or(0.0f);
            float bottom = resolve(cs.inset[2], box[1]).value_or(0.0f);
            float left = resolve(cs.inset[3], box[0]).value_or(0.0f);
            float w;
            if (it.size[0]) {
                w = *it.size[0];
            } else if (it.size[1] && it.ratio > 0) {
                w = clamp_axis(it, 0, through_ratio(*it.size[1], it.ratio, 0));
            } else {
                w = clamp_axis(it, 0, std::max(0.0f, size[0] - left - right));
            }
            // An absolutely positioned box with a ratio keeps an automatic minimum width: its
            // content's width (at its set height), capped by its maximum.
            if (it.ratio > 0 && cs.min_size[0].unit == Length::Unit::automatic) {
                const float content = measure(child, 0, it.size[1], Mode::own_content);
                w = std::max(w, std::min(content, it.max[0]));
            }
            float h;
            if (it.size[1]) {
                h = *it.size[1];
            } else if (it.ratio > 0) {
                h = clamp_axis(it, 1, through_ratio(w, it.ratio, 1));
            } else {
                h = clamp_axis(it, 1, std::max(0.0f, size[1] - top - bottom));
            }
            Layout l;
            l.x = finite_or_zero(left);
            l.y = finite_or_zero(top);
            l.width = finite_or_zero(w);
            l.height = finite_or_zero(h);
            tree.nodes_[child].layout = l;
            OptF k[2] = {l.width, l.height};
            bool def[2] = {true, true};
            run(child, k, def, Mode::final_layout);
        }
    }
};

void Tree::reserve(size_t nodes) { nodes_.reserve(nodes); }

NodeId Tree::newLeaf(const Style& style) {
    nodes_.push_back(Node{style, -1, {}, {}});
    return static_cast<NodeId>(nodes_.size() - 1);
}

bool Tree::newWithChildren(const Style& style, const std::vector<NodeId>& children, NodeId* out, std::string* error) {
    for (NodeId c : children) {
        if (!valid(c)) {
            *error = "unknown child node " + std::to_string(c);
            return false;
        }
        if (nodes_[c].parent >= 0) {
            *error = "node " + std::to_string(c) + " already has a parent";
            return false;
        }
    }
    NodeId id = newLeaf(style);
    for (NodeId c : children) {
        nodes_[c].parent = id;
        nodes_[id].children.push_back(c);
    }
    *out = id;
    return true;
}

bool Tree::addChild(NodeId parent_id, NodeId child, std::string* error) {
    if (!valid(parent_id) || !valid(child)) {
        *error = "unknown node " + std::to_string(valid(parent_id) ? child : parent_id);
        return false;
    }
    if (nodes_[child].parent >= 0) {
        *error = "node " + std::to_string(child) + " already has a parent";
        return false;
    }
    for (NodeId up = parent_id; up >= 0; up = nodes_[up].parent) {
        if (up == child) {
            *error = "node " + std::to_string(child) + " would become its own ancestor";
            return false;
        }
    }
    nodes_[child].parent = parent_id;
    nodes_[parent_id].children.push_back(child);
    return true;
}

NodeId Tree::parent(NodeId node) const { return valid(node) ? nodes_[node].parent : -1; }

bool Tree::style(NodeId node, Style* out, std::string* error) const {
    if (!valid(node)) {
        *error = "unknown node " + std::to_string(node);
        return false;
    }
    *out = nodes_[node].style;
    return true;
}

bool Tree::setStyle(NodeId node, const Style& style, std::string* error) {
    if (!valid(node)) {
        *error = "unknown node " + std::to_string(node);
        return false;
    }
    nodes_[node].style = style;
    return true;
}

bool Tree::computeLayout(NodeId root, float available_width, float available_height, std::string* error) {
    if (!valid(root)) {
        *error = "unknown node " + std::to_string(root);
        return false;
    }
    if (nodes_[root].parent >= 0) {
        *error = "node " + std::to_string(root) + " is not a root";
        return false;
    }
    FlexSolver solver{*this, {}, {}, {}};
    solver.stack.reserve(nodes_.size() + 1);
    solver.cache.reserve(nodes_.size() * 4);
    solver.cache_head.assign(nodes_.size(), -1);

    FlexSolver::Item it;
    OptF available[2] = {available_width, available_height};
    solver.resolveSizing(it, nodes_[root].style, available);
    OptF known[2];
    for (int a = 0; a < 2; ++a) known[a] = finite_or_zero(it.size[a] ? *it.size[a] : FlexSolver::clamp_axis(it, a, *available[a]));
    bool def[2] = {true, true};
    nodes_[root].layout = Layout{0, 0, *known[0], *known[1]};
    solver.run(root, known, def, FlexSolver::Mode::final_layout);
    return true;
}

bool Tree::layout(NodeId node, Layout* out, std::string* error) const {
    if (!valid(node)) {
        *error = "unknown node " + std::to_string(node);
        return false;
    }
    *out = nodes_[node].layout;
    return true;
}

}  // namespace mirn_rs::flex
