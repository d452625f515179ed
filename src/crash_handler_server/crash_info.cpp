/*
 * Turns crash information into JSON text and back by tying each key to a member once and leaving
 * the reading and writing to the record templates. The Description specialisations stand above the
 * functions because a specialisation must be declared before the first use that would instantiate
 * it.
 */
#include "crash_handler_server/crash_info.h"

#include "codec/record.h"

namespace Mirn::CrashServer {
namespace {

struct UploadEvent {
    std::string release;
    CrashInfo tags;
};

}  // namespace
}  // namespace Mirn::CrashServer

namespace Mirn::records {

template <>
struct Description<CrashServer::CrashInfo> {
    using T = CrashServer::CrashInfo;
    static constexpr std::string_view name = "CrashInfo";
    static constexpr auto fields = std::tuple{
        field("application_name", &T::application_name), field("git_hash", &T::git_hash),
        field("build_time", &T::build_time), field("graphics_vendor", &T::graphics_vendor),
        field("graphics_renderer", &T::graphics_renderer), field("graphics_version", &T::graphics_version),
        field("crashed_outside_mirn", &T::crashed_outside_mirn), field("crashed_in", &T::crashed_in),
        field("hostname", &T::hostname)};
};

template <>
struct Description<CrashServer::UploadEvent> {
    using T = CrashServer::UploadEvent;
    static constexpr std::string_view name = "UploadEvent";
    static constexpr auto fields = std::tuple{field("release", &T::release), field("tags", &T::tags)};
};

}  // namespace Mirn::records

namespace Mirn::CrashServer {

std::string crash_info_to_json(const CrashInfo& info) { return records::to_json_text(info); }

bool deserialize_crash_info(std::string_view body, CrashInfo& info, std::string& error) {
    std::optional<CrashInfo> read = records::from_json_text<CrashInfo>(body, &error, records::ErrorPlace::Appended);
    if (!read) return false;
    // The record is read into a separate object and moved over the caller's only after success,
    // which is why a failed read leaves info as it was.
    info = std::move(*read);
    return true;
}

std::string upload_event_json(std::string_view release, const CrashInfo& info) {
    // The temporary holds copies of both arguments, so they need to live only for this call.
    return records::to_json_text(UploadEvent{std::string(release), info});
}

}  // namespace Mirn::CrashServer
