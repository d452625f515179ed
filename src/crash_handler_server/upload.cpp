/*
 * Sends one crash dump as a multipart form, with an event record and the tail of the newest
 * station log, to a configured endpoint. upload_minidump drives everything: it passes a row of
 * gates (settings, release, endpoint), then reads the files into memory, and only then sets up
 * libcurl and makes one blocking request. A gate that says "do not upload" returns true with an
 * information line, while a failed read, listing or transfer returns false with the reason in
 * error. The other functions are helpers that keep no state between calls; what outlives a call is
 * libcurl's global setup, done once per process.
 */
#include "crash_handler_server/upload.h"

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>

#include <curl/curl.h>

#include "crash_handler_server/dump_folder.h"
#include "crash_handler_server/log.h"
#include "crash_handler_server/log_tail.h"
#include "platform/platform.h"
#include "utils/str.h"

#ifndef MIRN_CRASH_UPLOAD_URL
#define MIRN_CRASH_UPLOAD_URL ""
#endif

namespace Mirn::CrashServer {

namespace fs = std::filesystem;

namespace {

constexpr long kConnectTimeoutSeconds = 10;
// This limit covers the whole transfer, connecting included, so at most 120 seconds pass in the
// request, of which up to 10 go to connecting.
constexpr long kRequestTimeoutSeconds = 120;

// Changes only 'A' to 'Z', whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string lower_ascii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// On failure text keeps its old value, because it is assigned only at the end. An empty file is a
// success: copying no characters sets the fail bit of s, not of in, and text becomes empty.
bool read_whole_file(const fs::path& path, std::string& text, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path.string() + ": " + Platform::system_error_message(errno);
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) {
        error = path.string() + ": read failed";
        return false;
    }
    text = s.str();
    return true;
}

size_t discard_body(char*, size_t size, size_t count, void*)
{
    // libcurl takes any other number than the one it offered as a write error and ends the
    // transfer, so the whole amount is reported as consumed.
    return size * count;
}

// Frees the libcurl objects on each return path of upload_minidump. Members still null are
// skipped, so it also works after a setup that stopped early. The form and the headers go before
// the handle that refers to them.
struct CurlCleanup {
    CURL* curl = nullptr;
    curl_mime* mime = nullptr;
    curl_slist* headers = nullptr;
    ~CurlCleanup()
    {
        if (mime) curl_mime_free(mime);
        if (headers) curl_slist_free_all(headers);
        if (curl) curl_easy_cleanup(curl);
    }
};

}  // namespace

std::string release_tag()
{
    return std::string("MirnVR_") + MIRN_VERSION;
}

std::string endpoint_for_log(std::string_view url)
{
    const size_t query = url.find_first_of("?#");
    std::string_view kept = url.substr(0, query);
    // The user part goes whole, up to the last '@' before the query: a password typed with an
    // unescaped '/' or '@' in it would otherwise leave its tail in the line.
    const size_t scheme = kept.find("://");
    const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t at = kept.rfind('@');
    std::string shown(kept.substr(0, start));
    shown += at == std::string_view::npos || at < start ? kept.substr(start) : kept.substr(at + 1);
    if (query != std::string_view::npos) shown += "?...";
    return shown;
}

std::string default_upload_url()
{
    return MIRN_CRASH_UPLOAD_URL;
}

bool uploads_switched_off(std::string_view settingsText)
{
    // Only the space character is dropped, so "enable_crash_uploader : false ;" matches, while a
    // tab or line break inside the setting prevents the match. The closing semicolon is part of
    // what is searched for.
    std::string compact;
    compact.reserve(settingsText.size());
    for (char c : settingsText)
        if (c != ' ') compact.push_back(c);
    return compact.find("enable_crash_uploader:false;") != std::string::npos;
}

bool newest_log_file(const fs::path& folder, std::string_view applicationName, std::optional<fs::path>& found,
                     std::string& error)
{
    // Clears a value left by the caller, so that true with an empty found means that the folder
    // was listed and no log matched.
    found.reset();
    // The station names its logs log_mirnvr_<date>.txt: the names are compared lower-cased.
    std::string prefix = "log_" + std::string(applicationName);
    // An application name "My App" gives the prefix "log_my_app". Whatever follows the prefix in a
    // file name, such as a date, is not examined; the modification time decides which file is
    // newest.
    std::replace(prefix.begin(), prefix.end(), ' ', '_');
    prefix = lower_ascii(prefix);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        error = folder.string() + ": " + ec.message();
        return false;
    }
    fs::file_time_type newest{};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        // Kept apart from ec, so an entry that vanishes or cannot be queried is skipped without
        // ending the walk.
        std::error_code entryError;
        if (!fs::is_regular_file(path, entryError)) continue;
        std::string name = path.filename().string();
        // Names that are not valid UTF-8 are passed over here, which is why upload_minidump can
        // put the log's name into the form as it is, while the dump's name goes through
        // repair_utf8.
        if (!is_valid_utf8(name) || !lower_ascii(name).starts_with(prefix)) continue;
        fs::file_time_type modified = fs::last_write_time(path, entryError);
        if (entryError) continue;
        // With equal times the entry listed later wins, and the order of a directory listing is
        // unspecified.
        if (!found || modified >= newest) {
            found = path;
            newest = modified;
        }
    }
    return true;
}

bool upload_minidump(const fs::path& dumpPath, const CrashInfo& info, std::string& error)
{
    const fs::path base = crash_dir_base();
    std::string settings;
    // The settings file must be readable before anything else happens: without it the user's
    // choice to switch uploads off is unknown, so the call fails instead of uploading.
    if (!read_whole_file(base / "mirn.conf", settings, error)) return false;
    if (!is_valid_utf8(settings)) {
        error = (base / "mirn.conf").string() + ": stream did not contain valid UTF-8";
        return false;
    }
    if (uploads_switched_off(settings)) {
        log_info(kTargetUtils, "Crash uploading is disabled in mirn.conf");
        return true;
    }
    const std::string release = release_tag();
    if (release.find("MirnVR") == std::string::npos && release.find("Quarv") == std::string::npos) {
        log_info(kTargetUtils,
                 "Skipping upload: Crashes are only uploaded for MirnVR_* and Quarv_* releases. Current git tag: " +
                     release);
        return true;
    }
    std::optional<std::string> envUrl = Platform::env_var("MIRN_CRASH_SERVER_MINIDUMP_URL");
    // A variable that is present replaces the built-in endpoint even when it is empty. An empty
    // one does not count as "not configured": it goes on to the https check and fails there.
    std::string url = envUrl ? *envUrl : default_upload_url();
    if (!envUrl && url.empty()) {
        log_info(kTargetUtils, "No crash report endpoint configured (MIRN_CRASH_SERVER_MINIDUMP_URL); not uploading");
        return true;
    }
    // Crash reports carry memory of the station: they travel only over verified TLS.
    if (!lower_ascii(url).starts_with("https://") || url.size() <= 8) {
        error = "crash report endpoint is not an https URL: \"" + endpoint_for_log(url) + "\"";
        return false;
    }

    if (!dumpPath.has_filename()) {
        error = "Failed to get dump file name";
        return false;
    }
    std::string dump;
    if (!read_whole_file(dumpPath, dump, error)) return false;
    log_info(kTargetUtils, "Uploading crash dump to Sentry...");
    const std::string event = upload_event_json(release, info);

    std::optional<fs::path> logFile;
    // Finding no log merely leaves "latest_logs" out of the form, but a folder that cannot be
    // listed or a log that cannot be read fails the whole upload.
    if (!newest_log_file(base, info.application_name, logFile, error)) return false;
    std::string excerpt;
    if (logFile && !read_last_lines(*logFile, kLogExcerptLines, excerpt, error)) return false;

    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlCleanup c;
    c.curl = curl_easy_init();
    if (!c.curl) {
        error = "cannot set up the HTTP client";
        return false;
    }
    c.mime = curl_mime_init(c.curl);
    curl_mimepart* part = curl_mime_addpart(c.mime);
    curl_mime_name(part, "sentry");
    curl_mime_data(part, event.data(), event.size());
    part = curl_mime_addpart(c.mime);
    curl_mime_name(part, "upload_file_minidump");
    curl_mime_filename(part, repair_utf8(dumpPath.filename().string()).c_str());
    curl_mime_type(part, "application/octet-stream");
    // The explicit size matters because a dump holds zero bytes. curl_mime_data copies its input,
    // so the dump is in memory twice until the form is freed.
    curl_mime_data(part, dump.data(), dump.size());
    if (logFile) {
        part = curl_mime_addpart(c.mime);
        curl_mime_name(part, "latest_logs");
        curl_mime_filename(part, logFile->filename().string().c_str());
        curl_mime_type(part, "application/octet-stream");
        curl_mime_data(part, excerpt.data(), excerpt.size());
    }
    c.headers = curl_slist_append(c.headers, "Transfer-Encoding: chunked");
    c.headers = curl_slist_append(c.headers, "Connection: close");
    c.headers = curl_slist_append(c.headers, "Accept: */*");
    // A header with nothing after the colon removes the one libcurl would add by itself, so a
    // large body is sent without first waiting for a "100 Continue" answer.
    c.headers = curl_slist_append(c.headers, "Expect:");

    CURLcode rc = CURLE_OK;
    // The first option that fails is remembered in rc and turns the later calls into no-ops, so
    // the single check after the last option covers them all.
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(c.curl, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    std::optional<std::string> caFile = Platform::env_var("MIRN_CRASH_SERVER_CA_FILE");
    if (caFile && !caFile->empty()) set(CURLOPT_CAINFO, caFile->c_str());
    set(CURLOPT_MIMEPOST, c.mime);
    set(CURLOPT_HTTPHEADER, c.headers);
    set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    set(CURLOPT_TIMEOUT, kRequestTimeoutSeconds);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_WRITEFUNCTION, &discard_body);
    // Starts out empty, so the error text below can tell whether libcurl wrote a detailed message
    // and otherwise fall back to the general one for the code.
    char detail[CURL_ERROR_SIZE] = {};
    set(CURLOPT_ERRORBUFFER, detail);
    if (rc != CURLE_OK) {
        error = curl_easy_strerror(rc);
        return false;
    }
    rc = curl_easy_perform(c.curl);
    if (rc != CURLE_OK) {
        error = std::string("Post to Sentry failed: ") + (detail[0] ? detail : curl_easy_strerror(rc));
        return false;
    }
    // Any answer counts: the report reached the service.
    log_info(kTargetUtils, "Uploading to Sentry succeeded!");
    return true;
}

}  // namespace Mirn::CrashServer
