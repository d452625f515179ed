/*
 * Keeps the confirmed shader ids as one JSON record and holds no copy in memory between calls.
 * Both the question and the change load the file through read_list, so an edit on disk counts from
 * the next call. Confirming loads, appends and writes back without a lock in this code.
 */
#include "modules/video_capture/shadertoy_consent.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "codec/record.h"
#include "utils/log.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {
namespace {

struct ConfirmedShaders {
    std::vector<std::string> confirmed;  // ids in the order they were confirmed
};

}  // namespace

// The unnamed namespace is closed for this because a specialisation must stand in a namespace that
// encloses the primary template. It must also come before read_list uses it.
template <>
struct records::Description<ConfirmedShaders> {
    static constexpr std::string_view name = "ConfirmedShaders";
    static constexpr auto fields = std::tuple{field("confirmed", &ConfirmedShaders::confirmed)};
};

namespace {

ConfirmedShaders read_list(const std::string& file) {
    std::string text;
    // A missing file is the normal first state and gives an empty list without a log line; only
    // text that does not parse is warned about.
    if (!file_exists(file) || !read_file_to_string(file.c_str(), text)) return {};
    std::string error;
    std::optional<ConfirmedShaders> list = records::from_json_text<ConfirmedShaders>(text, &error, records::ErrorPlace::Appended);
    if (!list) {
        MIRN_LOG_WARN("The list of confirmed Shadertoy shaders %s is not readable (%s): no shader counts as confirmed",
                      file.c_str(), error.c_str());
        return {};
    }
    return *list;
}

}  // namespace

std::string default_shadertoy_consent_file() { return app_data_dir() + "shadertoy_confirmed.json"; }

bool shadertoy_id_confirmed(const std::string& file, const std::string& id) {
    if (!is_valid_utf8(id)) return false;
    const ConfirmedShaders list = read_list(file);
    return std::find(list.confirmed.begin(), list.confirmed.end(), id) != list.confirmed.end();
}

bool confirm_shadertoy_id(const std::string& file, const std::string& id) {
    // The list is JSON text: an id that is not UTF-8 could not be written into it.
    if (!is_valid_utf8(id)) {
        MIRN_LOG_ERROR("The Shadertoy shader id is not UTF-8 text: it cannot be confirmed");
        return false;
    }
    ConfirmedShaders list = read_list(file);
    // An id already listed counts as success and leaves the file untouched, so confirming twice
    // adds no duplicate.
    if (std::find(list.confirmed.begin(), list.confirmed.end(), id) != list.confirmed.end()) return true;
    list.confirmed.push_back(id);
    // The folder may not exist before the first confirmation.
    create_directories(path_directory(file));
    return write_text_file(file.c_str(), records::to_json_text(list) + "\n");
}

}  // namespace Mirn
