// Applying the operator's configured feature values to a camera on every update. All camera
// traffic goes through the request lists; nothing waits for the camera.

#include <algorithm>
#include <cmath>

#include "generated_settings/panorama_video_settings.h"
#include "modules/genicam/genicam_cast.h"
#include "modules/genicam/genicam_xml_impl.h"
#include "utils/log.h"

namespace Mirn {

namespace {

using namespace genicam;
using Config::GenicamSyncMethod;

// A configured float counts as reached at 1000 times the single-precision epsilon.
constexpr float kFloatTolerance = 1.1920928955078125e-4f;

// Returns a pointer into `configs`, so it holds only until that vector changes size. With two
// entries of one name the first wins and the later one is ignored; null tells the caller that
// nothing is configured for this node.
template <typename Config>
Config* first_named(std::vector<Config>& configs, const std::string& name) {
    auto it = std::find_if(configs.begin(), configs.end(), [&](const Config& c) { return c.name == name; });
    return it == configs.end() ? nullptr : &*it;
}

// Joins the two 32-bit halves, value_b above value_a. Each half goes through uint32_t first so
// that a negative one does not spread its sign: value_a = -1 with value_b = 0 gives 4294967295,
// not -1.
int64_t configured_value(const Config::GenicamIntegerConfig& e) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(e.value_b)) << 32) |
                                static_cast<uint32_t>(e.value_a));
}

// Brings the entry up to date from the master or the camera, then writes to the camera when the
// two differ. While the camera's value is not held the function leaves without writing; the read
// it tried asks for the missing bytes, so a later update can compare.
void apply_integer(const IntegerNode& n, Config::GenicamIntegerConfig& e, const Config::GenicamSettings* master,
                   ValueContext& ctx) {
    if (e.sync == GenicamSyncMethod::get_from_master && master) {
        for (const Config::GenicamIntegerConfig& m : master->integer_configs) {
            // The loop runs on after a match, so the last master entry of this name wins.
            if (m.name != e.name) continue;
            e.value_a = m.value_a;
            e.value_b = m.value_b;
        }
    }
    const bool poll = e.sync == GenicamSyncMethod::poll_from_device;
    const Option<int64_t> current = n.value_source == ValueSource::Literal
                                        ? Option<int64_t>::some(n.value)
                                        : resolve_nl_int_val(n.p_value, ctx, nullptr, poll, false);
    // After a poll the entry equals the camera's value and the comparison below finds nothing to
    // write. A value of 4294967297 is split into value_a = 1 and value_b = 1.
    if (current && poll) {
        e.value_a = static_cast<int32_t>(static_cast<uint32_t>(current.value));
        e.value_b = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(current.value) >> 32));
    }
    const int64_t wanted = configured_value(e);
    if (!current || current.value == wanted) return;
    if (n.value_source == ValueSource::Link) {
        write_nl_int_val(wanted, n.p_value, ctx);
    } else {
        MIRN_LOG_ERROR("Error: Attempt to write to read only integer (%s)", n.base.name.c_str());
    }
}

void apply_enumeration(const EnumerationNode& n, const Config::GenicamEnumerationConfig& e, ValueContext& ctx) {
    if (n.value_source != ValueSource::Link) return;  // a literal enumeration is never written
    const Option<int64_t> current = resolve_nl_int_val(n.p_value, ctx, nullptr, false, false);
    if (!current || current.value == e.value) return;
    write_nl_int_val(e.value, n.p_value, ctx);
}

// Compared as flags, not as raw numbers: a register holding 5 with neither on_value nor off_value
// reads true, so a configured true causes no write.
void apply_boolean(const BooleanNode& n, const Config::GenicamBooleanConfig& e, ValueContext& ctx) {
    if (n.value_source != ValueSource::Link) return;
    const Option<bool> current = get_bool_val(n, ctx, nullptr, false);
    if (!current || current.value == e.value) return;
    // Without an on_value or off_value in the description, 1 and 0 are written.
    const int64_t v = e.value ? (n.on_value ? n.on_value.value : 1) : (n.off_value ? n.off_value.value : 0);
    write_nl_int_val(v, n.p_value, ctx);
}

void apply_float(const FloatNode& n, Config::GenicamFloatConfig& e, const Config::GenicamSettings* master,
                 ValueContext& ctx) {
    if (e.sync == GenicamSyncMethod::get_from_master && master) {
        for (const Config::GenicamFloatConfig& m : master->float_configs) {
            if (m.name == e.name) e.value = m.value;
        }
    }
    const bool poll = e.sync == GenicamSyncMethod::poll_from_device;
    const Option<double> current = n.value_source == ValueSource::Literal
                                       ? Option<double>::some(n.value)
                                       : resolve_nl_float_val(n.p_value, ctx, nullptr, poll);
    if (!current) return;
    // A camera value beyond the single range cannot be compared or kept: skipped (logged).
    float current_single = 0.0f;
    if (!GENICAM_TRY_CAST(float, current.value, &current_single)) return;
    if (poll) e.value = current_single;
    // The tolerance is absolute, the same at every magnitude: a camera at 10.0001 counts as
    // reached for a configured 10.0. A poll also ends here, where the difference is 0.
    if (std::fabs(e.value - current_single) < kFloatTolerance) return;
    if (n.value_source == ValueSource::Link) {
        write_nl_float_val(static_cast<double>(e.value), n.p_value, ctx);
    } else {
        MIRN_LOG_ERROR("Attempt to write float to fixed value");
    }
}

}  // namespace

// The walk goes over the model's nodes, so a configured name that the camera does not describe has
// no effect. `settings` is changed in place by polled and master values.
void GenicamXml::applySettings(Config::GenicamSettings& settings, const Config::GenicamSettings* master) {
    if (!impl_) return;
    Impl& impl = *impl_;
    ValueContext ctx = values();
    const GenicamModel& model = impl.model;
    for (const IntegerNode& n : model.integers) {
        if (Config::GenicamIntegerConfig* e = first_named(settings.integer_configs, n.base.name)) {
            apply_integer(n, *e, master, ctx);
        }
    }
    for (const EnumerationNode& n : model.enumerations) {
        if (const Config::GenicamEnumerationConfig* e = first_named(settings.enumeration_configs, n.base.name)) {
            apply_enumeration(n, *e, ctx);
        }
    }
    for (const BooleanNode& n : model.booleans) {
        if (const Config::GenicamBooleanConfig* e = first_named(settings.boolean_configs, n.base.name)) {
            apply_boolean(n, *e, ctx);
        }
    }
    for (const CommandNode& n : model.commands) {
        if (n.value_source != ValueSource::Link) continue;
        for (const Config::GenicamCommandConfig& e : settings.command_configs) {
            if (e.name != n.base.name || !e.fire_command_on_every_x_update) continue;
            // Every N-th update; N of 0 or below fires on every update.
            const uint64_t every = e.fire_command_on_every_x_update_x > 0
                                       ? static_cast<uint64_t>(e.fire_command_on_every_x_update_x)
                                       : 1;
            // With N = 3 the command is queued at counts 0, 3 and 6.
            if (impl.update_count % every == 0) genicam::queue_command(n, impl, ctx);
        }
    }
    for (const FloatNode& n : model.floats) {
        if (Config::GenicamFloatConfig* e = first_named(settings.float_configs, n.base.name)) {
            apply_float(n, *e, master, ctx);
        }
    }
    // Raised once after all lists, so every command of one pass is tested against the same count.
    ++impl.update_count;
}

}  // namespace Mirn
