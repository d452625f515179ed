/*
 * Draws a camera's GenICam features as ImGui widgets and turns clicks into settings records or
 * queued register writes. A frame first draws the features that have a record as a flat list,
 * then, if opened, the category tree, where a switch adds or removes records. For each
 * configurable kind a draw function reads the device value through the ValueContext and hands
 * callbacks to feature_frame, which picks the editor or the read-only display. The value editors
 * change only the record; the command button is the one widget drawn directly here that queues a
 * register write.
 */
#include "modules/video_capture/genicam_feature_gui.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "math/r32.h"
#include "modules/genicam/genicam_values.h"
#include "modules/genicam/genicam_xml.h"
#include "modules/video_capture/genicam_inspector_gui.h"
#include "utils/str.h"

namespace Mirn::genicam {

using Config::GenicamSettings;
using Config::GenicamSyncMethod;

namespace {

// Held as int64_t so that a 64-bit camera value is compared in 64 bits, before it is narrowed.
constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();
// Bytes a command button writes at most (a register longer than this is not a command register).
constexpr int32_t kMaxCommandBytes = 4096;

bool fits_i32(int64_t v) { return v >= kI32Min && v <= kI32Max; }
// False for NaN and infinity too. It has to come before a device value is cast to float, because
// converting a double outside the float range is undefined: 3e38 passes, 1e39 does not.
bool fits_f32(double v) { return std::isfinite(v) && std::fabs(v) <= FLT_MAX; }
// Saturates instead of dropping the high bits: 0xFFFFFFFF becomes 2147483647, where plain
// narrowing would give -1.
int32_t clamp_i32(int64_t v) { return static_cast<int32_t>(v < kI32Min ? kI32Min : v > kI32Max ? kI32Max : v); }

void coloured(const Vec4& colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(colour));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Inactive text of a camera label with the waiting dots; the text is not an ImGui label here.
void waiting_text(const std::string& label) {
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_grey()));
    ImGui::Text("%s%s", label.c_str(), loading_dots());
    ImGui::PopStyleColor();
}

// Both branches name strings inside the node, so the returned reference, and any c_str() taken
// from it, is good for as long as the node is.
const std::string& shown_name(const NodeBase& base) { return base.display_name ? base.display_name.value : base.name; }

std::string unit_of(const Option<std::string>& unit) { return unit ? unit.value : std::string(); }

// What the per-kind editors share for one feature.
struct Feature {
    GenicamSettings& settings;
    ValueContext& ctx;
    // True in the flat list of configured features, which gets the bare editor: no tree node, no
    // "Control Active" switch and no sync combo.
    bool list;
    std::string label;        // shown name and kind suffix (tree node text, filter subject)
    std::string value_label;  // ImGui label of the value widget (display text, "##" broken up)
};

// A tree node with a camera text: the identity is fixed, the text is an argument.
bool feature_tree_node(const std::string& text, bool open) {
    // The fixed id keeps the node's open state when the text changes. ImGui uses DefaultOpen only
    // while it has no stored state for the node, so adding a record later does not force it open.
    return ImGui::TreeNodeEx("feature", open ? ImGuiTreeNodeFlags_DefaultOpen : 0, "%s", text.c_str());
}

// Returns an index because remove_switch needs a position to erase. With duplicate names the first
// record wins; -1 means the feature is not configured.
template <class Record>
int find_config(std::vector<Record>& list, const std::string& name) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// The "Control Active" switch of a configured feature; true when it was switched off (removed).
template <class Record>
bool remove_switch(std::vector<Record>& list, int index) {
    // Set to true on each frame, so a change reported by the checkbox can only mean it was
    // switched off.
    bool on = true;
    if (!checkbox("Control Active", &on)) return false;
    list.erase(list.begin() + index);
    return true;
}

// Steps 5 to 7 of every editor; `configured` draws the configured editor, `add` appends a new
// config, `show` the read-only display.
template <class Record, class Configured, class Add, class Show>
void feature_frame(Feature& f, std::vector<Record>& list, const std::string& name, AccessMode access,
                   Configured configured, Add add, Show show) {
    // The node name links a feature to its record. With a record the editor is drawn; without one
    // the display is drawn and, unless the feature is read only, the switch that adds a record.
    const int index = find_config(list, name);
    // On this path draw_configured is iterating over the same vector, so nothing here may erase or
    // append records.
    if (f.list) {
        if (index >= 0) configured(list[static_cast<size_t>(index)]);
        return;
    }
    // A closed node pushes nothing on ImGui's stack, so this return must not pop; the paths below
    // all end in TreePop.
    if (!feature_tree_node(f.label, index >= 0)) return;
    if (index >= 0) {
        // After the erase the index names the next record or none at all, so the editor must be
        // skipped for this frame.
        if (!remove_switch(list, index)) configured(list[static_cast<size_t>(index)]);
        ImGui::TreePop();
        return;
    }
    if (access == AccessMode::RO) {
        ImGui::TextUnformatted("Read only");
    } else {
        bool on = false;
        // A change here can only mean it was switched on. The new record is found by find_config
        // on the next frame, and the editor then replaces this display.
        if (checkbox("Control Active", &on)) add();
    }
    show();
    ImGui::TreePop();
}

bool sync_combo(GenicamSyncMethod* sync) {
    // The enum value serves as the combo index, so the range test and the count of 3 must stay in
    // step with the cases of sync_method_name.
    int current = static_cast<int>(*sync);
    const bool changed = MirnCombo(
        "Sync", &current,
        [](void*, int i) { return i >= 0 && i < 3 ? sync_method_name(static_cast<GenicamSyncMethod>(i)) : nullptr; },
        nullptr, 3);
    if (changed) *sync = static_cast<GenicamSyncMethod>(current);
    return changed;
}

// A bound or increment is either a number in the description or a link to another node, and the
// number wins. An empty result means that neither is given or that the link gave no value; the
// editors then use 0 for a bound.
Option<double> float_of(const Option<double>& literal, const Option<NodeLink>& link, ValueContext& ctx) {
    if (literal) return literal;
    if (link) return resolve_nl_float_val(link.value, ctx, nullptr, false);
    return {};
}

Option<int64_t> int_of(const Option<int64_t>& literal, const Option<NodeLink>& link, ValueContext& ctx) {
    if (literal) return literal;
    if (link) return resolve_nl_int_val(link.value, ctx, nullptr, false, false);
    return {};
}

// Joins value_a as the low and value_b as the high 32 bits. The casts to uint32_t come first to
// prevent sign extension: value_a = -1 with value_b = 0 gives 4294967295, whereas extending -1
// directly would fill the high half with ones.
int64_t config_value(const Config::GenicamIntegerConfig& c) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(c.value_a)) |
                                (static_cast<uint64_t>(static_cast<uint32_t>(c.value_b)) << 32));
}

// Needs a value that fits in 32 signed bits, because the high half receives only the sign. For
// example, -2 is stored as value_a = -2 and value_b = -1, which config_value joins to -2 again.
void store_value(Config::GenicamIntegerConfig& c, int64_t v) {
    c.value_a = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu));
    c.value_b = v < 0 ? -1 : 0;
}

// Edits the record, not the device: the widget shows the configured value, and dots follow it
// while the device value still differs by more than the tolerance of float_snap.
void draw_float_rw(Config::GenicamFloatConfig& c, const FloatNode& n, double device, Feature& f) {
    const Option<double> lo = float_of(n.min, n.p_min, f.ctx);
    const Option<double> hi = float_of(n.max, n.p_max, f.ctx);
    const double minimum = lo ? lo.value : 0.0;
    const double maximum = hi ? hi.value : 0.0;
    if (!fits_f32(device) || !fits_f32(minimum) || !fits_f32(maximum)) {
        // Beyond what a 32-bit field holds: shown, not edited.
        ImGui::Text("%s: %g %s", f.value_label.c_str(), device, unit_of(n.unit).c_str());
        return;
    }
    std::string format = "%.3f " + format_text(unit_of(n.unit));
    // A camera may round what it is given. When the two values are close, the record takes the
    // device's value, so a request for 10.0 that the camera holds as 9.98 stops counting as
    // pending. This happens before the drag, which then starts from the snapped value.
    const FloatSnap snap = float_snap(c.value, static_cast<float>(device), static_cast<float>(minimum),
                                      static_cast<float>(maximum));
    if (snap.snaps) {
        c.value = static_cast<float>(device);
    } else {
        format += loading_dots_spaced();
    }
    if (MirnDragFloat(f.value_label.c_str(), &c.value, 0.001f, static_cast<float>(minimum),
                      static_cast<float>(maximum), format.c_str(), ImGuiSliderFlags_AlwaysClamp)) {
        // Runs only on an edit. The remainder is cut off towards zero, so with an increment of 0.5
        // a drag to 10.7 stores 10.5. A zero increment is skipped, since std::fmod by zero gives
        // NaN.
        const Option<double> inc = float_of(n.inc, n.p_inc, f.ctx);
        if (inc && inc.value != 0.0 && fits_f32(inc.value)) {
            c.value = static_cast<float>(c.value - std::fmod(c.value, inc.value));
        }
    }
}

// The representation selects the widget, and only the default branch can change the record. It
// works on 32-bit values and falls back to text when either the device value or the configured one
// is wider.
void draw_int_rw(Config::GenicamIntegerConfig& c, const IntegerNode& n, int64_t device, IntRepresentation rep,
                 Feature& f) {
    switch (rep) {
        case IntRepresentation::Boolean: {
            coloured(color_orange(), "Editing boolean ints is not yet supported");
            // The widget edits a local copy that is built again each frame, so input is dropped
            // and the record keeps its value. The address cases below work the same way.
            bool copy = config_value(c) != 0;
            checkbox(f.value_label.c_str(), &copy);
            return;
        }
        case IntRepresentation::IPV4Address: {
            coloured(color_orange(), "Editing IPs is not yet supported");
            std::string copy = ipv4_address_text(config_value(c));
            MirnInputText(f.value_label.c_str(), copy);
            return;
        }
        case IntRepresentation::MACAddress: {
            coloured(color_orange(), "Editing mac addresses is not yet supported");
            std::string copy = mac_address_text(config_value(c));
            MirnInputText(f.value_label.c_str(), copy);
            return;
        }
        default:
            break;
    }
    const int64_t configured = config_value(c);
    // Both values are tested because both are narrowed below: the device's for the comparison, the
    // configured one for the drag. A record can hold a wide value, since it is filled from all 64
    // bits when it is added.
    if (!fits_i32(device) || !fits_i32(configured)) {
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_orange()));
        ImGui::Text("Integer is too large to edit: %lld", static_cast<long long>(device));
        ImGui::PopStyleColor();
        return;
    }
    std::string format = "%d " + format_text(unit_of(n.unit));
    // The dots stay until the device reports the configured value.
    if (static_cast<int32_t>(device) != static_cast<int32_t>(configured)) format += loading_dots_spaced();
    const Option<int64_t> lo = int_of(n.min, n.p_min, f.ctx);
    const Option<int64_t> hi = int_of(n.max, n.p_max, f.ctx);
    // The drag works on 32 bits: wider bounds (cameras write Max 0xFFFFFFFF) are clamped to it.
    const int32_t minimum = lo ? clamp_i32(lo.value) : 0;
    const int32_t maximum = hi ? clamp_i32(hi.value) : 0;
    int32_t v = static_cast<int32_t>(configured);
    if (MirnDragInt(f.value_label.c_str(), &v, 1.0f, minimum, maximum, format.c_str(), ImGuiSliderFlags_AlwaysClamp)) {
        // The increment is resolved only after an edit. Without one the step is 1, which leaves
        // the value unchanged. Stepping moves towards zero, so the result still fits the 32 bits
        // that store_value needs.
        const Option<int64_t> inc = int_of(n.inc, n.p_inc, f.ctx);
        store_value(c, step_integer(v, inc ? inc.value : 1));
    }
}

// Displays a value with the same kinds of widget as the editor but without a record: each branch
// hands the widget a copy that is thrown away, so a drag or typed text has no lasting effect.
void draw_int_value(int64_t value, IntRepresentation rep, const std::string& unit, const char* label) {
    switch (rep) {
        case IntRepresentation::Boolean: {
            bool copy = value != 0;
            checkbox(label, &copy);
            return;
        }
        case IntRepresentation::IPV4Address: {
            std::string copy = ipv4_address_text(value);
            MirnInputText(label, copy);
            return;
        }
        case IntRepresentation::MACAddress: {
            std::string copy = mac_address_text(value);
            MirnInputText(label, copy);
            return;
        }
        default:
            break;
    }
    if (!fits_i32(value)) {
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_orange()));
        ImGui::Text("Integer is too large to edit: %lld", static_cast<long long>(value));
        ImGui::PopStyleColor();
        return;
    }
    int copy = static_cast<int>(value);
    const std::string format = "%d " + format_text(unit);
    MirnDragInt(label, &copy, 1.0f, 0, 0, format.c_str(), ImGuiSliderFlags_AlwaysClamp);
}

// Returns false either when one of the linked state integers cannot be resolved yet, in which case
// the waiting line is drawn here, or when the filter does not match. Callers draw nothing more
// after false.
bool check_feature_visible(const std::string& label, const NodeBase& base, ValueContext& ctx,
                           const std::string& filter) {
    for (const Option<NodeLink>* link : {&base.p_is_implemented, &base.p_is_available, &base.p_is_locked}) {
        if (!*link) continue;
        if (!resolve_nl_int_val(link->value, ctx, nullptr, false, false)) {
            waiting_text(label);
            return false;
        }
    }
    // The label ends in its kind suffix, so the filter can select by kind as well: "[enum]" keeps
    // the enumerations. Both sides are lowered, which makes the match ignore case.
    if (!filter.empty() && !contains(to_lower(label.c_str()).c_str(), to_lower(filter.c_str()).c_str())) return false;
    return true;
}

// The value of an Integer or Enumeration: its literal (read only) or the integer behind p_value.
template <class Node>
Option<int64_t> device_int(const Node& n, ValueContext& ctx, AccessMode* access) {
    // A literal leaves *access untouched. The callers start it at RO, so a fixed value is shown as
    // read only and gets no switch.
    if (n.value_source == ValueSource::Literal) return Option<int64_t>::some(n.value);
    return resolve_nl_int_val(n.p_value, ctx, access, false, false);
}

Feature make_feature(GenicamSettings& settings, ValueContext& ctx, bool list, const NodeBase& base,
                     const char* suffix) {
    const std::string& name = shown_name(base);
    // The tree node already shows the name, so its widget is just called "Value". In the flat list
    // the widget's own label has to carry the name, with "##" broken up for ImGui.
    return Feature{settings, ctx, list, name + suffix, list ? label_text(name) : std::string("Value")};
}

// Visibility and the device value of an Integer or Enumeration; nothing when hidden or not read
// yet (then the tree shows the waiting dots).
template <class Node>
Option<int64_t> visible_device_int(Feature& f, const Node& n, const std::string& filter, AccessMode* access) {
    if (!check_feature_visible(f.label, n.base, f.ctx, filter)) return {};
    const Option<int64_t> device = device_int(n, f.ctx, access);
    // In the flat list a value that cannot be read leaves the feature out for this frame; only the
    // tree marks the gap.
    if (!device && !f.list) waiting_text(f.label);
    return device;
}

void draw_integer_feature(GenicamSettings& settings, const IntegerNode& n, ValueContext& ctx,
                          const std::string& filter, bool list) {
    Feature f = make_feature(settings, ctx, list, n.base, " [int]");
    AccessMode access = AccessMode::RO;
    const Option<int64_t> device = visible_device_int(f, n, filter, &access);
    if (!device) return;
    const std::string unit = unit_of(n.unit);
    const IntRepresentation rep = n.representation ? n.representation.value : IntRepresentation::Linear;
    feature_frame(
        f, settings.integer_configs, n.base.name, access,
        [&](Config::GenicamIntegerConfig& c) {
            // The combo comes before the switch, so a new choice takes effect in the same frame.
            // The flat list shows the result of the choice but cannot change it.
            if (!list) sync_combo(&c.sync);
            const long long d = static_cast<long long>(device.value);
            // Both sync modes return before the editor, so the value is then plain text and the
            // record's number cannot be edited by hand.
            switch (c.sync) {
                case GenicamSyncMethod::poll_from_device:
                    ImGui::Text("%s: %lld %s (polling)", f.value_label.c_str(), d, unit.c_str());
                    return;
                case GenicamSyncMethod::get_from_master:
                    ImGui::Text("%s: %lld%s %s (sync from master)", f.value_label.c_str(), d,
                                device.value == config_value(c) ? "" : loading_dots_spaced(), unit.c_str());
                    return;
                default:
                    break;
            }
            if (access == AccessMode::RO) {
                draw_int_value(device.value, rep, unit, f.value_label.c_str());
            } else if (access == AccessMode::WO) {
                coloured(color_orange(), "(Unexpected: write only integer)");
            } else {
                draw_int_rw(c, n, device.value, rep, f);
            }
        },
        [&] {
            // The record starts with the device's present value, so taking control of a feature
            // does not by itself ask for a different one. The value is split into halves as
            // config_value expects: 0x100000005 gives value_a = 5 and value_b = 1.
            Config::GenicamIntegerConfig c;
            c.name = n.base.name;
            c.value_a = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(device.value)));
            c.value_b = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(device.value) >> 32));
            c.sync = GenicamSyncMethod::none;
            settings.integer_configs.push_back(c);
        },
        [&] { draw_int_value(device.value, rep, unit, "Value"); });
}

void draw_boolean_feature(GenicamSettings& settings, const BooleanNode& n, ValueContext& ctx,
                          const std::string& filter, bool list) {
    Feature f = make_feature(settings, ctx, list, n.base, " [bool]");
    if (!check_feature_visible(f.label, n.base, ctx, filter)) return;
    AccessMode access = AccessMode::RO;
    const Option<bool> device = get_bool_val(n, ctx, &access, false);
    // An empty option means the value was not read, which is distinct from a device value of
    // false.
    if (!device) {
        if (!list) waiting_text(f.label);
        return;
    }
    feature_frame(
        f, settings.boolean_configs, n.base.name, access,
        [&](Config::GenicamBooleanConfig& c) {
            if (access == AccessMode::RO) {
                MirnInactiveCheckbox(f.value_label.c_str(), device.value);
            } else if (access == AccessMode::WO) {
                coloured(color_orange(), "(Unexpected: write only bool)");
            } else {
                // The text changes with the dots; "###" keeps the identity (the label holds no "##").
                const std::string label =
                    (device.value != c.value ? f.value_label + loading_dots() : f.value_label) + "###bool";
                checkbox(label.c_str(), &c.value);
            }
        },
        [&] {
            Config::GenicamBooleanConfig c;
            c.name = n.base.name;
            c.value = device.value;
            settings.boolean_configs.push_back(c);
        },
        [&] { ImGui::Text("Value: %s", device.value ? "True" : "False"); });
}

void draw_command_feature(GenicamSettings& settings, const CommandNode& n, ValueContext& ctx,
                          const std::string& filter, bool list) {
    Feature f = make_feature(settings, ctx, list, n.base, " [command]");
    if (!check_feature_visible(f.label, n.base, ctx, filter)) return;
    // Sending needs a register to write to, and a command given as a literal has none, so it is
    // refused before anything is resolved.
    if (n.value_source == ValueSource::Literal) {
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_grey()));
        ImGui::Text("(%s: direct value commands not supported)", shown_name(n.base).c_str());
        ImGui::PopStyleColor();
        return;
    }
    AccessMode access = AccessMode::WO;
    const Option<RegisterAccess> reg = resolve_nl_register(n.p_value, ctx, &access, false);
    // What to write is resolved apart from where to write it. Both are needed before the button
    // appears, so a click never has to wait for a read.
    const Option<int64_t> value = n.command_value_source == ValueSource::Literal
                                      ? Option<int64_t>::some(n.command_value)
                                      : resolve_nl_int_val(n.p_command_value, ctx, nullptr, false, false);
    if (!reg || !value) {
        if (!list) waiting_text(f.label);
        return;
    }
    const std::string button = list ? label_text(shown_name(n.base)) : std::string("Send Command");
    const auto every_nth = [](Config::GenicamCommandConfig& c) {
        MirnDragInt("Every Nth Updates", &c.fire_command_on_every_x_update_x, 1.0f, 1, 10000, "N = %d",
                    ImGuiSliderFlags_AlwaysClamp);
    };
    feature_frame(
        f, settings.command_configs, n.base.name, access,
        [&](Config::GenicamCommandConfig& c) {
            ImGui::PushID("command");
            // Autofire replaces the button: while it is on, the command cannot be sent by hand
            // from here. This branch only edits the flag and the interval and sends nothing
            // itself.
            if (c.fire_command_on_every_x_update) {
                if (list) {
                    ImGui::Text("%s: Autofire every %d frames", button.c_str(), c.fire_command_on_every_x_update_x);
                } else {
                    checkbox("Autofire", &c.fire_command_on_every_x_update);
                    // The flag is read again because the checkbox above may just have cleared it;
                    // the interval then disappears in the same frame.
                    if (c.fire_command_on_every_x_update) every_nth(c);
                }
            } else {
                // A click on a register whose length is not between 1 and 4096 bytes is ignored.
                // The test also keeps a negative length from turning into a huge size_t.
                if (ImGui::Button(button.c_str()) && reg.value.length > 0 && reg.value.length <= kMaxCommandBytes) {
                    std::vector<uint8_t> bytes(static_cast<size_t>(reg.value.length), 0);
                    // Lays the value out lowest byte first and leaves the rest zero: 0x0102 in a
                    // 4-byte register becomes 02 01 00 00. The limit of 8 matters for longer
                    // registers, because shifting a 64-bit value by 64 or more is undefined.
                    for (size_t i = 0; i < bytes.size() && i < 8; ++i) {
                        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value.value) >> (8 * i));
                    }
                    queue_register_write(std::move(bytes), reg.value, true, nullptr, ctx.write_requests);
                }
                if (!list) {
                    checkbox("Autofire", &c.fire_command_on_every_x_update);
                    if (c.fire_command_on_every_x_update) every_nth(c);
                }
            }
            ImGui::PopID();
        },
        [&] {
            Config::GenicamCommandConfig c;
            c.name = n.base.name;
            c.fire_command_on_every_x_update = false;
            c.fire_command_on_every_x_update_x = 2;
            settings.command_configs.push_back(c);
        },
        [&] { MirnInactiveButton("Send Command"); });
}

void draw_enumeration_feature(GenicamSettings& settings, const EnumerationNode& n, ValueContext& ctx,
                              const std::string& filter, bool list) {
    Feature f = make_feature(settings, ctx, list, n.base, " [enum]");
    AccessMode access = AccessMode::RO;
    const Option<int64_t> device = visible_device_int(f, n, filter, &access);
    if (!device) return;
    // Index of the entry the device is on, or -1 when its value matches none. If entries share a
    // value, the first one is taken.
    int current = -1;
    for (size_t i = 0; i < n.entries.size() && current < 0; ++i) {
        if (n.entries[i].value == device.value) current = static_cast<int>(i);
    }
    // Returns a reference into the node rather than a copy, so the c_str() passed on below does
    // not dangle. The index must be valid; callers test for -1 first.
    const auto entry_text = [&](int i) -> const std::string& { return shown_name(n.entries[static_cast<size_t>(i)].base); };
    feature_frame(
        f, settings.enumeration_configs, n.base.name, access,
        [&](Config::GenicamEnumerationConfig& c) {
            if (access == AccessMode::RO) {
                if (current >= 0) {
                    ImGui::Text("%s: %s", f.value_label.c_str(), entry_text(current).c_str());
                } else {
                    ImGui::Text("%s: %lld (selection unknown)", f.value_label.c_str(),
                                static_cast<long long>(device.value));
                }
                return;
            }
            if (access == AccessMode::WO) {
                coloured(color_orange(), "(Unexpected: write only enumeration)");
                return;
            }
            // Looked up from the record, while current comes from the device; the two differ until
            // the camera has taken the choice. A configured value with no matching entry leaves -1
            // and is kept until the user picks something.
            int selected = -1;
            for (size_t i = 0; i < n.entries.size() && selected < 0; ++i) {
                if (n.entries[i].value == c.value) selected = static_cast<int>(i);
            }
            std::vector<std::string> texts;
            texts.reserve(n.entries.size());
            for (size_t i = 0; i < n.entries.size(); ++i) texts.push_back(label_text(entry_text(static_cast<int>(i))));
            // Only the chosen entry gets the dots, and only in this frame's copy of the texts, so
            // the names in the description stay as they are.
            if (selected >= 0 && selected != current) texts[static_cast<size_t>(selected)] += loading_dots();
            if (MirnComboStrings(f.value_label.c_str(), &selected, texts) && selected >= 0 &&
                selected < static_cast<int>(n.entries.size())) {
                // The record stores the entry's value, not its position in the list.
                c.value = n.entries[static_cast<size_t>(selected)].value;
            }
        },
        [&] {
            Config::GenicamEnumerationConfig c;
            c.name = n.base.name;
            c.value = device.value;
            settings.enumeration_configs.push_back(c);
        },
        [&] { MirnComboGetter("Value", current >= 0 ? entry_text(current).c_str() : nullptr); });
}

void draw_float_feature(GenicamSettings& settings, const FloatNode& n, ValueContext& ctx, const std::string& filter,
                        bool list) {
    Feature f = make_feature(settings, ctx, list, n.base, " [float]");
    if (!check_feature_visible(f.label, n.base, ctx, filter)) return;
    AccessMode access = AccessMode::RO;
    // As with integers, a literal leaves access at RO.
    const Option<double> device = n.value_source == ValueSource::Literal
                                      ? Option<double>::some(n.value)
                                      : resolve_nl_float_val(n.p_value, ctx, &access, false);
    if (!device) {
        if (!list) waiting_text(f.label);
        return;
    }
    const std::string unit = unit_of(n.unit);
    feature_frame(
        f, settings.float_configs, n.base.name, access,
        [&](Config::GenicamFloatConfig& c) {
            if (!list) sync_combo(&c.sync);
            switch (c.sync) {
                case GenicamSyncMethod::poll_from_device:
                    ImGui::Text("%s: %.3f %s (polling)", f.value_label.c_str(), device.value, unit.c_str());
                    return;
                case GenicamSyncMethod::get_from_master: {
                    // The range test must come first, because it guards the cast to float. A
                    // device value that does not fit counts as different and keeps the dots.
                    const bool same = fits_f32(device.value) && nearly_equal(c.value, static_cast<float>(device.value), 0.0001f);
                    ImGui::Text("%s: %.3f%s %s (sync from master)", f.value_label.c_str(), device.value,
                                same ? "" : loading_dots_spaced(), unit.c_str());
                    return;
                }
                default:
                    break;
            }
            if (access == AccessMode::RO) {
                ImGui::Text("%s: %.3f %s", f.value_label.c_str(), device.value, unit.c_str());
            } else if (access == AccessMode::WO) {
                coloured(color_orange(), "(Unexpected: write only float)");
            } else {
                draw_float_rw(c, n, device.value, f);
            }
        },
        [&] {
            Config::GenicamFloatConfig c;
            c.name = n.base.name;
            // A value beyond the float range cannot be stored, so the record starts at 0. As long
            // as the device reports such a value, draw_float_rw shows it as text and offers no
            // edit.
            c.value = fits_f32(device.value) ? static_cast<float>(device.value) : 0.0f;
            c.sync = GenicamSyncMethod::none;
            settings.float_configs.push_back(c);
        },
        [&] { ImGui::Text("Value: %.3f %s", device.value, unit.c_str()); });
}

// Strings are display only: there is no record, so no settings are passed in, and the line is
// drawn without a tree node.
void draw_string_feature(const StringNode& n, ValueContext& ctx, const std::string& filter) {
    const std::string& name = shown_name(n.base);
    if (!check_feature_visible(name + " [string]", n.base, ctx, filter)) return;
    if (n.value_source == ValueSource::Literal) {
        ImGui::Text("%s: %s", name.c_str(), n.value.c_str());
        return;
    }
    const Option<std::string> value = resolve_nl_string_val(n.p_value, ctx);
    if (!value) {
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_grey()));
        ImGui::Text("(%s: not available)", name.c_str());
        ImGui::PopStyleColor();
        return;
    }
    ImGui::Text("%s: %s", name.c_str(), value.value.c_str());
}

void draw_string_reg_feature(const RegisterNode& n, ValueContext& ctx, const std::string& filter) {
    const std::string& name = shown_name(n.base);
    if (!check_feature_visible(name + " [string]", n.base, ctx, filter)) return;
    const Option<RegisterAccess> reg = get_register_access(n.reg, ctx, false);
    if (!reg || reg.value.data == nullptr) {
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_grey()));
        ImGui::Text("(%s: not available)", name.c_str());
        ImGui::PopStyleColor();
        return;
    }
    // The register need not hold a terminating zero, so the scan is bounded by its length. It
    // stops at the first zero and takes at most length - 1 characters, 15 from a 16-byte register;
    // lengths of 0 and 1 give an empty text.
    size_t length = 0;
    const size_t most = reg.value.length > 0 ? static_cast<size_t>(reg.value.length) - 1 : 0;
    while (length < most && reg.value.data[length] != 0) ++length;
    const std::string text(reinterpret_cast<const char*>(reg.value.data), length);
    ImGui::Text("%s: %s", name.c_str(), text.c_str());
}

// The walk of the category tree in one frame. The description comes from the camera, so the
// walk is bounded: a category already on the path from the root (one that contains itself) is
// not walked again, categories deeper than kMaxCategoryDepth are not walked (the recursion
// follows the nesting), and a frame walks at most kMaxWalkedEntries entries (categories that
// list the next level several times would otherwise multiply the work level by level). Real
// descriptions nest two or three levels; ImGui keeps a tree's depth in 32-bit masks, and the
// panel around the tree takes some levels of its own.
constexpr size_t kMaxCategoryDepth = 16;
constexpr int64_t kMaxWalkedEntries = 20000;

// State of one walk, created anew each frame and passed down the recursion. The path holds
// pointers into the model, so the model's categories must not move while the walk runs.
struct CategoryWalk {
    std::vector<const CategoryNode*> path;  // from the root to the category being walked
    int64_t walked = 0;
    bool depthReported = false;
    bool cutReported = false;
};

// Prints a note once per walk; without the flag, each branch that hits the limit would repeat it.
void draw_walk_note(bool& reported, const char* text) {
    if (reported) return;
    reported = true;
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_grey()));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Declared ahead because it and walk_features call each other.
void draw_feature_node(GenicamSettings& settings, const IndexEntry& entry, ValueContext& ctx,
                       const std::string& filter, CategoryWalk& walk);

void walk_features(GenicamSettings& settings, const CategoryNode& category, ValueContext& ctx,
                   const std::string& filter, CategoryWalk& walk) {
    // Only ancestors are compared, so a category listed under two different parents is still drawn
    // under both. Without this test a category that contains itself would be repeated down to the
    // depth limit.
    if (std::find(walk.path.begin(), walk.path.end(), &category) != walk.path.end()) return;
    // The root is walked with an empty path, so it counts as the first of 16 levels; a category on
    // the 17th gets the note instead.
    if (walk.path.size() >= kMaxCategoryDepth) {
        draw_walk_note(walk.depthReported, "(categories nested deeper than this are not shown)");
        return;
    }
    walk.path.push_back(&category);
    for (size_t i = 0; i < category.p_features.size(); ++i) {
        // Leaves the loop rather than the function, so that the pop_back below still takes this
        // category off the path. The count is shared by the whole walk, so once the limit is
        // reached the outer loops stop as well.
        if (walk.walked >= kMaxWalkedEntries) {
            draw_walk_note(walk.cutReported, "(feature list cut short: the description lists too many entries)");
            break;
        }
        // A link that leads to no node is skipped and does not count towards the limit.
        const IndexEntry* child = ctx.model.follow(category.p_features[i]);
        if (child == nullptr) continue;
        ++walk.walked;
        // The position tells siblings apart, which is needed because their tree nodes all use the
        // fixed ids "feature" or "category".
        ImGui::PushID(static_cast<int>(i));
        draw_feature_node(settings, *child, ctx, filter, walk);
        ImGui::PopID();
    }
    walk.path.pop_back();
}

void draw_feature_node(GenicamSettings& settings, const IndexEntry& entry, ValueContext& ctx,
                       const std::string& filter, CategoryWalk& walk) {
    switch (entry.kind) {
        case NodeKind::Category: {
            const CategoryNode& c = *entry.as<CategoryNode>();
            // With a filter the categories draw no node of their own and all are walked, so
            // matches show up without opening anything. Without one, only an opened category is
            // walked, and a closed one costs no reads for its features.
            if (!filter.empty()) {
                walk_features(settings, c, ctx, filter, walk);
            } else if (ImGui::TreeNodeEx("category", 0, "%s", shown_name(c.base).c_str())) {
                walk_features(settings, c, ctx, filter, walk);
                ImGui::TreePop();
            }
            return;
        }
        case NodeKind::Integer:
            return draw_integer_feature(settings, *entry.as<IntegerNode>(), ctx, filter, false);
        case NodeKind::Boolean:
            return draw_boolean_feature(settings, *entry.as<BooleanNode>(), ctx, filter, false);
        case NodeKind::Command:
            return draw_command_feature(settings, *entry.as<CommandNode>(), ctx, filter, false);
        case NodeKind::Enumeration:
            return draw_enumeration_feature(settings, *entry.as<EnumerationNode>(), ctx, filter, false);
        case NodeKind::Float:
            return draw_float_feature(settings, *entry.as<FloatNode>(), ctx, filter, false);
        case NodeKind::String:
            return draw_string_feature(*entry.as<StringNode>(), ctx, filter);
        case NodeKind::StringReg:
            return draw_string_reg_feature(*entry.as<RegisterNode>(), ctx, filter);
        default:
            // Node kinds without an editor are named rather than left out, so the tree shows that
            // the description lists them.
            ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_grey()));
            ImGui::Text("(unhandled node type: %s)", node_kind_name(entry.kind));
            ImGui::PopStyleColor();
            return;
    }
}

// Draws the records in their stored order, each through the node of the same name. A record whose
// name is not in this description draws nothing but stays in the settings.
template <class Node, class Record, class Draw>
void draw_configured(std::vector<Record>& configs, const std::vector<Node>& nodes, const char* id, Draw draw) {
    ImGui::PushID(id);
    // The editors may remove entries only in the tree; here the list stays as it is.
    for (size_t i = 0; i < configs.size(); ++i) {
        const std::string name = configs[i].name;
        for (const Node& node : nodes) {
            if (node.base.name != name) continue;
            // The record's index makes the ids unique within the outer id of the kind, so equal
            // widget labels do not clash.
            ImGui::PushID(static_cast<int>(i));
            draw(node);
            ImGui::PopID();
            break;
        }
    }
    ImGui::PopID();
}

}  // namespace

const char* sync_method_name(GenicamSyncMethod method) {
    switch (method) {
        case GenicamSyncMethod::none:
            return "None";
        case GenicamSyncMethod::poll_from_device:
            return "Poll from device";
        case GenicamSyncMethod::get_from_master:
            return "Get from master";
    }
    // Reached only by a value outside the enum, such as one cast from a stored integer.
    return "Invalid enum value";
}

// Writes the low 48 bits with the highest byte first: 0x001122334455 gives "00-11-22-33-44-55".
// Bits above the 48th are ignored. The result is always 17 characters, which fits the buffer.
std::string mac_address_text(int64_t value) {
    const uint64_t v = static_cast<uint64_t>(value);
    char text[32];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", static_cast<unsigned>((v >> 40) & 0xFF),
                  static_cast<unsigned>((v >> 32) & 0xFF), static_cast<unsigned>((v >> 24) & 0xFF),
                  static_cast<unsigned>((v >> 16) & 0xFF), static_cast<unsigned>((v >> 8) & 0xFF),
                  static_cast<unsigned>(v & 0xFF));
    return text;
}

std::string ipv4_address_text(int64_t value) {
    const uint64_t v = static_cast<uint64_t>(value);
    char text[24];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>((v >> 24) & 0xFF),
                  static_cast<unsigned>((v >> 16) & 0xFF), static_cast<unsigned>((v >> 8) & 0xFF),
                  static_cast<unsigned>(v & 0xFF));
    return text;
}

// ImGui hides what follows "##" in a label and uses it only for the id. Camera text is broken up
// so that it stays readable: "Gain##A" becomes "Gain# #A".
std::string label_text(const std::string& text) { return replace_all(text, "##", "# #"); }

// For camera text that becomes part of a printf format, such as a unit. A bare "%" would be read
// as the start of a conversion with no argument behind it; doubled, it prints as one "%".
std::string format_text(const std::string& text) { return replace_all(text, "%", "%%"); }

// Decides whether the configured and the device value count as equal. With a real range the
// tolerance is 1% of it, so 0 to 200 allows 2. Without one it is 1% of the configured value, so 20
// allows 0.2. Near zero with no range, the tolerance keeps the default of FloatSnap.
FloatSnap float_snap(float configured, float device, float minimum, float maximum) {
    FloatSnap s;
    if (maximum > minimum) {
        s.tolerance = (maximum - minimum) * 0.01f;
    } else if (std::fabs(configured) > 0.001f) {
        s.tolerance = std::fabs(configured) * 0.01f;
    }
    s.snaps = nearly_equal(configured, device, s.tolerance);
    return s;
}

// Rounds towards zero to a multiple of the increment: 7 with 4 gives 4 and -7 gives -4, because
// the C++ remainder takes the sign of the dividend. An increment of zero must return early, as the
// remainder would divide by zero.
int64_t step_integer(int64_t v, int64_t increment) {
    if (increment == 0 || increment == std::numeric_limits<int64_t>::min()) return v;
    return v - v % increment;
}

// Without a usable description nothing is drawn, and the return comes before PushID so that
// ImGui's id stack stays balanced.
void draw_genicam_gui(GenicamXml* description, GenicamSettings& settings, const XmlSaveSlot* save) {
    if (description == nullptr || !*description) return;
    ImGui::PushID(&settings);
    // The address of the settings serves as the id, so panels for several cameras in one window
    // keep their widget states apart.
    ValueContext ctx = description->values();
    const std::string none;
    // The configured features come first, kind by kind, and ignore the filter of the tree below.
    // The lambdas pass true for list, which keeps the records from being removed while
    // draw_configured loops over them.
    draw_configured(settings.integer_configs, ctx.model.integers, "int",
                    [&](const IntegerNode& n) { draw_integer_feature(settings, n, ctx, none, true); });
    draw_configured(settings.boolean_configs, ctx.model.booleans, "bool",
                    [&](const BooleanNode& n) { draw_boolean_feature(settings, n, ctx, none, true); });
    draw_configured(settings.command_configs, ctx.model.commands, "command",
                    [&](const CommandNode& n) { draw_command_feature(settings, n, ctx, none, true); });
    draw_configured(settings.enumeration_configs, ctx.model.enumerations, "enum",
                    [&](const EnumerationNode& n) { draw_enumeration_feature(settings, n, ctx, none, true); });
    draw_configured(settings.float_configs, ctx.model.floats, "float",
                    [&](const FloatNode& n) { draw_float_feature(settings, n, ctx, none, true); });

    if (ImGui::TreeNode("All Settings")) {
        MirnInputText("Filter", description->filter());
        // Copied after the input field, so text typed in this frame already filters the tree drawn
        // below.
        const std::string filter = description->filter();
        ImGui::PushID("tree");
        // One walk serves every category named "Root", so the entry limit and the notes apply to
        // the frame as a whole rather than to each root.
        CategoryWalk walk;
        for (size_t i = 0; i < ctx.model.categories.size(); ++i) {
            const CategoryNode& root = ctx.model.categories[i];
            if (root.base.name != "Root") continue;
            ImGui::PushID(static_cast<int>(i));
            walk_features(settings, root, ctx, filter, walk);
            ImGui::PopID();
        }
        ImGui::PopID();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Advanced")) {
        draw_genicam_inspector(*description, save);
        ImGui::TreePop();
    }
    ImGui::PopID();
}

}  // namespace Mirn::genicam
