#pragma once
// The crash report upload: one HTTPS POST of a multipart form with the event record
// ("sentry"), the dump ("upload_file_minidump") and the newest station log's last 1000 lines
// ("latest_logs"), to the endpoint that MIRN_CRASH_SERVER_MINIDUMP_URL (or the build option
// MIRN_CRASH_UPLOAD_URL) names. There is no built-in endpoint or key: with none configured the
// upload is skipped with an information line. Only https, with the server verified against the
// system's root authorities (MIRN_CRASH_SERVER_CA_FILE names another bundle, for tests).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "crash_handler_server/crash_info.h"

namespace Mirn::CrashServer {

inline constexpr size_t kLogExcerptLines = 1000;

// "MirnVR_" and the project version.
std::string release_tag();
// The endpoint built into the program (empty unless the build names one).
std::string default_upload_url();
// An endpoint as logs may show it: its user part ("user:password@") is left out, and its query
// (which carries the ingestion key) and fragment become "?...".
std::string endpoint_for_log(std::string_view url);

// mirn.conf switches uploads off with "enable_crash_uploader:false;" once its spaces are removed.
bool uploads_switched_off(std::string_view settingsText);
// The newest file of `folder` whose lower-cased name begins with "log_" and the application
// name (spaces as "_") lower-cased; nullopt when none. False with `error` when the folder
// cannot be listed.
bool newest_log_file(const std::filesystem::path& folder, std::string_view applicationName,
                     std::optional<std::filesystem::path>& found, std::string& error);

// Uploads the dump. Success also when uploads are switched off, the release is not uploaded
// or no endpoint is configured; an error text otherwise.
bool upload_minidump(const std::filesystem::path& dumpPath, const CrashInfo& info, std::string& error);

}  // namespace Mirn::CrashServer
