// The device services of a loaded description: DeviceReset, DeviceTemperature and PayloadSize, and the
// command write that DeviceReset and the every-N-th commands share.

#include <algorithm>

#include "modules/genicam/genicam_cast.h"
#include "modules/genicam/genicam_xml_impl.h"
#include "utils/log.h"

namespace Mirn {

namespace genicam {

namespace {
// Command registers are short; a longer one stated by a camera is not allocated for.
constexpr int32_t kMaxCommandBytes = 4096;
}  // namespace

bool queue_command(const CommandNode& n, GenicamXml::Impl& impl, ValueContext& ctx) {
    if (n.value_source != ValueSource::Link) return false;
    const Option<RegisterAccess> reg = resolve_nl_register(n.p_value, ctx, nullptr, false);
    if (!reg) return false;
    Option<int64_t> value = Option<int64_t>::some(n.command_value);
    if (n.command_value_source == ValueSource::Link) {
        value = resolve_nl_int_val(n.p_command_value, ctx, nullptr, false, false);
    }
    if (!value) return false;
    const int32_t length = reg.value.length;
    if (length <= 0 || length > kMaxCommandBytes) {
        if (std::find(impl.reported_commands.begin(), impl.reported_commands.end(), &n) ==
            impl.reported_commands.end()) {
            impl.reported_commands.push_back(&n);
            MIRN_LOG_ERROR("Command %s has a register of %d bytes; not sent", n.base.name.c_str(), length);
        }
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length), 0);
    const uint64_t v = static_cast<uint64_t>(value.value);
    for (int32_t i = 0; i < length && i < 8; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    return queue_register_write(std::move(bytes), reg.value, true, nullptr, ctx.write_requests);
}

}  // namespace genicam

using namespace genicam;

void GenicamXml::resetDevice() {
    if (!impl_) return;
    ValueContext ctx = values();
    for (const CommandNode& n : impl_->model.commands) {
        if (n.base.name == "DeviceReset" && genicam::queue_command(n, *impl_, ctx)) return;
    }
    MIRN_LOG_WARN("Failed to send DeviceReset command to camera");
}

float GenicamXml::deviceTemperature() {
    if (!impl_) return -1.0f;
    ValueContext ctx = values();
    for (const FloatNode& n : impl_->model.floats) {
        if (n.base.name != "DeviceTemperature") continue;
        const Option<double> v = n.value_source == ValueSource::Literal
                                     ? Option<double>::some(n.value)
                                     : resolve_nl_float_val(n.p_value, ctx, nullptr, true);
        float t = 0.0f;
        if (v && GENICAM_TRY_CAST(float, v.value, &t)) return t;
    }
    return -1.0f;
}

Option<int64_t> GenicamXml::payloadSize(bool poll, bool* present) {
    if (present) *present = false;
    if (!impl_) return Option<int64_t>::none();
    // Cameras give it as whatever node yields an integer: an Integer, a register, or (often) an
    // IntSwissKnife over Width, Height and PixelFormat. The first node of the name, as a link to
    // it would go.
    const std::vector<IndexEntry>& index = impl_->model.index;
    for (size_t i = 0; i < index.size(); ++i) {
        if (index[i].name != "PayloadSize") continue;
        switch (index[i].kind) {
            case NodeKind::Integer:
            case NodeKind::IntReg:
            case NodeKind::MaskedIntReg:
            case NodeKind::IntConverter:
            case NodeKind::IntSwissKnife: break;
            default: return Option<int64_t>::none();  // not a size
        }
        if (present) *present = true;
        ValueContext ctx = values();
        return resolve_nl_int_val(NodeLink{"PayloadSize", static_cast<int64_t>(i)}, ctx, nullptr, poll, false);
    }
    return Option<int64_t>::none();
}

}  // namespace Mirn
