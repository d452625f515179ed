/*
 * Fetches one shader's JSON over HTTPS and copies the code of its first render pass,
 * zero-terminated, into the caller's vector. download_shader checks the id, key and host, starts
 * an Exchange and waits for the head of the final reply. It then passes the Exchange to
 * parse_response as a byte source, so the body is received while it is being parsed. libcurl's
 * callbacks run inside Exchange::step on the calling thread and only set flags or add to a buffer
 * that read empties. Failures are logged with the API key masked.
 */
#include "mirn_rs/shadertoy/shadertoy_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "codec/json_reader.h"
#include "mirn_rs/shadertoy/shadertoy_records.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/str.h"

namespace mirn_rs::shadertoy {
namespace {

constexpr const char* kDownloadFailed = "Failed to download Shadertoy shader: ";

// The key is part of the request URL, so a reason could carry it; masking here covers every
// message logged below. The text is passed as an argument to "%s", so percent signs in it are not
// taken as format directives.
void log_failure(const std::string& text, const std::string& key) {
    const std::string masked = mask_key(text, key);
    mirn_log(static_cast<int32_t>(Mirn::LogLevel::error), MIRN_SOURCE, __func__, __LINE__, kLogTarget, "%s", masked.c_str());
}

// "Failed to download Shadertoy shader: " and the reason.
void log_download_failure(std::string_view reason, const std::string& key) {
    std::string text(kDownloadFailed);
    text.append(reason);
    log_failure(text, key);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A DNS name of letters, digits and hyphens (no label starting or ending with one), or an IPv4
// address, or an IPv6 address in brackets; then optionally ":port". Nothing else reaches the URL,
// so a setting cannot add a user, a path or a query.
bool valid_host(const std::string& host) {
    std::string name = host;
    const size_t colon = host.rfind(':');
    // The last colon opens a port only if no bracket closes after it: "[::1]" has none,
    // "[::1]:8443" is split before 8443. A bare "::1" is split into ":" and "1", and the name ":"
    // then fails the label check.
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        const std::string port = host.substr(colon + 1);
        // The length and digit checks come first so that std::stoi cannot throw: five digits give
        // at most 99999, which fits an int and is then refused as above 65535. A colon with
        // nothing behind it is refused too.
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit) || std::stoi(port) == 0 ||
            std::stoi(port) > 65535) {
            return false;
        }
        name = host.substr(0, colon);
    }
    // Inside brackets only the characters are checked, not the structure of the address.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        const std::string inner = name.substr(1, name.size() - 2);
        return !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char c) {
            return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
        });
    }
    if (name.empty() || name.size() > 253) return false;
    size_t start = 0;
    // With <= a trailing dot leads to one more, empty label: for "a.com." start reaches 6, the
    // size, and the length of 0 is refused. "a.com" leaves the loop with start at 6 and size 5.
    while (start <= name.size()) {
        size_t end = name.find('.', start);
        if (end == std::string::npos) end = name.size();
        const size_t length = end - start;
        // The test for an empty label must stay first, as the two lookups after it need at least
        // one character.
        if (length == 0 || length > 63 || name[start] == '-' || name[end - 1] == '-') return false;
        for (size_t i = start; i < end; ++i) {
            const char c = name[i];
            if (!(is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
        }
        start = end + 1;
    }
    return true;
}

bool is_redirect_status(long status) {
    // A 3xx status not listed here, such as 304, lets its own head count as the final one.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One GET on curl's multi interface, driven from the calling thread: first up to the head of the
// final reply, then body bytes as the JSON reader asks for them.
class Exchange final : public Mirn::json::ByteSource {
public:
    Exchange() = default;
    // The easy handle leaves the multi handle before either is cleaned up, and the header list
    // goes last because the easy handle refers to it. Each pointer is tested since start may have
    // stopped halfway.
    ~Exchange() override {
        if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
        if (easy_) curl_easy_cleanup(easy_);
        if (multi_) curl_multi_cleanup(multi_);
        if (headers_) curl_slist_free_all(headers_);
    }
    // curl keeps this object's address for its callbacks and its error buffer, so the object must
    // stay in one place.
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // To be called once, before awaitHead and read. curl copies string options, so url and agent
    // may be locals; the header list and the error buffer are not copied and therefore are
    // members.
    bool start(const std::string& url, const Site& site, const Timeouts& timeouts, std::string& failure) {
        static std::once_flag once;
        // Global set-up must happen before any handle is made and only once per process, even when
        // several threads download at the same time.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi_ = curl_multi_init();
        easy_ = curl_easy_init();
        if (!multi_ || !easy_) {
            failure = "Io Error: the HTTP client could not be created";
            return false;
        }
        headers_ = curl_slist_append(nullptr, "Connection: close");
        // The floor of 1 ms matters because curl reads 0 as its default or as no limit. 0.25 s
        // gives 250, and 0 s gives 1.
        const auto ms = [](double seconds) { return static_cast<long>(std::max(seconds, 0.001) * 1000.0); };
        const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
        const std::string agent = std::string("libcurl/") + (version && version->version ? version->version : "");
        CURLcode rc = CURLE_OK;
        // The first failing option sticks in rc and the later ones are skipped, so a single check
        // after the last option is enough.
        const auto set = [&](CURLoption option, auto value) {
            if (rc == CURLE_OK) rc = curl_easy_setopt(easy_, option, value);
        };
        set(CURLOPT_URL, url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
        // Sent exactly as built: the id's encoding already keeps it one segment.
        set(CURLOPT_PATH_AS_IS, 1L);
        set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        set(CURLOPT_HTTPHEADER, headers_);
        set(CURLOPT_FORBID_REUSE, 1L);
        set(CURLOPT_USERAGENT, agent.c_str());
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        if (!site.caFile.empty()) {
            // The bundle alone: the system's folder of roots is not searched as well.
            set(CURLOPT_CAINFO, site.caFile.c_str());
            set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        }
        set(CURLOPT_CONNECTTIMEOUT_MS, ms(std::min(timeouts.connect, Timeouts{}.connect)));
        set(CURLOPT_TIMEOUT_MS, ms(std::min(timeouts.exchange, Timeouts{}.exchange)));
        // A read that waits longer than the idle time: fewer than 1 byte a second over it.
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::min(timeouts.idle, Timeouts{}.idle))));
        set(CURLOPT_ERRORBUFFER, errorText_);
        set(CURLOPT_WRITEFUNCTION, &Exchange::onBody);
        set(CURLOPT_WRITEDATA, this);
        set(CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
        set(CURLOPT_HEADERDATA, this);
        if (rc != CURLE_OK) {
            failure = std::string("Io Error: ") + curl_easy_strerror(rc);
            return false;
        }
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
            failure = "Io Error: the HTTP client could not start the request";
            return false;
        }
        return true;
    }

    // Runs the request until the head of the final reply is complete (redirects followed).
    bool awaitHead(std::string& failure) {
        while (!headComplete_ && !finished_) step();
        // Checked before any failure: a transfer may break after its head arrived, and read then
        // reports that once the bytes received have been handed out.
        if (headComplete_) return true;
        failure = describe();
        return false;
    }

    // Hands over whatever has arrived, running the transfer only while nothing is waiting. Bytes
    // already received go out before a failure is reported. False with error left alone means the
    // body ended normally; false with error set means the transfer broke.
    bool read(std::string& out, std::string& error) override {
        while (pending_.empty() && !finished_) step();
        if (!pending_.empty()) {
            out += pending_;
            pending_.clear();
            return true;
        }
        if (result_ != CURLE_OK) error = describe();
        return false;
    }

private:
    // One round of the transfer: let curl work, pick up its result, then wait at most 200 ms if
    // there is nothing to hand on. Both waiting loops depend on it setting finished_ in the end.
    void step() {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE) {
                finished_ = true;
                result_ = message->data.result;
            }
        }
        // A failure of the multi interface brings no DONE message, so the end is recorded here;
        // otherwise the callers would loop on. The receive error leads describe to its general "Io
        // Error: " form with the text copied below.
        if (mc != CURLM_OK && !finished_) {
            finished_ = true;
            result_ = CURLE_RECV_ERROR;
            std::snprintf(errorText_, sizeof errorText_, "%s", curl_multi_strerror(mc));
        }
        // Until the socket has something or curl's next time-out is due.
        if (!finished_ && pending_.empty()) curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Exchange*>(user);
        const size_t n = size * count;
        // Body bytes prove that the head is over, even if no empty line was recognised.
        self->headComplete_ = true;
        // Checked before the bytes are kept, so pending_ never takes the reply past the limit; a
        // reply of exactly kMaxReplyBytes passes.
        if (self->received_ + n > kMaxReplyBytes) {
            self->tooLarge_ = true;
            return 0;  // ends the transfer with a write error
        }
        self->received_ += n;
        self->pending_.append(data, n);
        return n;
    }

    // Each reply's head line by line: a status line opens it, an empty line ends it. A redirect
    // that will be followed is not the final reply.
    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Exchange*>(user);
        const size_t n = size * count;
        const std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            // Each status line starts a new head, so the Location of an earlier reply must not
            // count for this one.
            self->blockHasLocation_ = false;
        } else if (line.size() >= 9 && Mirn::to_lower(std::string(line.substr(0, 9)).c_str()) == "location:") {
            // Header names ignore case, hence the lowering. The nine characters include the colon,
            // so a longer name such as "Location-X:" does not match.
            self->blockHasLocation_ = true;
        } else if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &status);
            // Interim replies such as 100 come before the real one and must not end the wait in
            // awaitHead.
            const bool interim = status >= 100 && status < 200;
            if (!interim && !(is_redirect_status(status) && self->blockHasLocation_)) self->headComplete_ = true;
        }
        return n;
    }

    // The client's description of the failure, in the forms of the header's list.
    std::string describe() const {
        // curl may leave the buffer empty, in which case the general text of the result code is
        // used.
        const std::string detail = errorText_[0] ? std::string(errorText_) : std::string(curl_easy_strerror(result_));
        // Has to come before the switch, since the refusal in onBody reaches curl only as a write
        // error.
        if (tooLarge_) return "Io Error: the reply is larger than " + std::to_string(kMaxReplyBytes) + " bytes";
        switch (result_) {
            case CURLE_TOO_MANY_REDIRECTS: return "Too many redirections";
            case CURLE_UNSUPPORTED_PROTOCOL:
                // A reply without an HTTP/1.x status line reads to the client as HTTP/0.9.
                if (detail.find("HTTP/0.9") != std::string::npos) return "InvalidResponse: invalid status line";
                return "InvalidResponse: invalid redirection url";
            case CURLE_URL_MALFORMAT: return "InvalidResponse: invalid redirection url";
            case CURLE_WEIRD_SERVER_REPLY:
                if (detail.find("Content-Length") != std::string::npos) return "InvalidResponse: invalid content length";
                // Without its first letter the word matches both "Header" and "header".
                if (detail.find("eader") != std::string::npos) return "InvalidResponse: invalid header";
                return "InvalidResponse: invalid status line";
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CERTPROBLEM:
            case CURLE_SSL_CIPHER:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_ISSUER_ERROR:
            case CURLE_SSL_CRL_BADFILE:
            case CURLE_SSL_ENGINE_NOTFOUND:
            case CURLE_SSL_ENGINE_SETFAILED:
            case CURLE_SSL_ENGINE_INITFAILED:
            case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            case CURLE_SSL_INVALIDCERTSTATUS:
            case CURLE_SSL_SHUTDOWN_FAILED:
            case CURLE_USE_SSL_FAILED: return "Tls Error: " + detail;
            default: break;
        }
        constexpr std::string_view kProxyRefused = "CONNECT tunnel failed, response ";
        // A detail ending in "response 407" becomes "Proxy CONNECT error: 407".
        if (detail.starts_with(kProxyRefused)) return "Proxy CONNECT error: " + detail.substr(kProxyRefused.size());
        return "Io Error: " + detail;
    }

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    // curl writes here during the transfer, so it must live as long as the easy handle.
    char errorText_[CURL_ERROR_SIZE] = {};
    std::string pending_;  // body bytes not yet handed to the reader
    size_t received_ = 0;
    bool tooLarge_ = false;
    bool blockHasLocation_ = false;
    // Set by onHeader or onBody and never cleared; redirected and interim heads leave it false.
    bool headComplete_ = false;
    bool finished_ = false;
    // Has a meaning only once finished_ is true.
    CURLcode result_ = CURLE_OK;
};

// Keeps the unreserved URL characters and writes every other byte as % and two hex digits: "a/b"
// becomes "a%2Fb". Text is handled byte by byte, so a two-byte UTF-8 character gives two escapes.
std::string percent_encoded(const std::string& text) {
    std::string out;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        // Without the unsigned type a byte above 127 could be negative, and c >> 4 would index
        // outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                                c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

// Encoding both parts keeps their characters from changing the target: the id "a/b?c" stays one
// path segment, "a%2Fb%3Fc".
std::string request_target(const std::string& shaderId, const std::string& key) {
    return "/api/v1/shaders/" + percent_encoded(shaderId) + "?key=" + percent_encoded(key);
}

std::string mask_key(std::string text, const std::string& key) {
    // An empty key would match at every position, and the loop below would insert stars without
    // end.
    if (key.empty()) return text;
    // The key can appear as configured or as it stands in the URL: "a/b" and "a%2Fb" are both
    // replaced.
    for (const std::string& form : {key, percent_encoded(key)}) {
        // The search goes on 3 characters later, behind the stars just written, so a key that
        // itself consists of stars cannot match its own mask forever.
        for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 3)) text.replace(at, form.size(), "***");
    }
    return text;
}

// The vector is first changed after the last check, so a failed download leaves the caller's
// content as it was.
bool download_shader(const char* shader_id, PodVec<uint8_t>* code, const Site& site, const Timeouts& timeouts) {
    if (shader_id == nullptr) dump_core_and_abort("assertion failed: !shader_id.is_null()");
    if (code == nullptr) dump_core_and_abort("assertion failed: !code.is_null()");
    const std::string id(shader_id);
    if (!Mirn::is_valid_utf8(id)) {
        log_download_failure("the shader id is not UTF-8 text", site.key);
        return false;
    }
    // Like the id and host checks around it, this ends the call before a connection is opened.
    if (site.key.empty()) {
        log_download_failure("no API key configured", site.key);
        return false;
    }
    if (!valid_host(site.host)) {
        log_download_failure("Invalid DNS name: " + site.host, site.key);
        return false;
    }

    Exchange exchange;
    std::string failure;
    if (!exchange.start("https://" + site.host + request_target(id, site.key), site, timeouts, failure) ||
        !exchange.awaitHead(failure)) {
        log_download_failure(failure, site.key);
        return false;
    }
    std::string error;
    // The parser draws the body through exchange.read, so a connection that breaks halfway shows
    // up here as a parse error carrying the transfer's reason.
    std::optional<ShadertoyResponse> reply = parse_response(exchange, error);
    if (!reply) {
        log_failure("Failed to parse Shadertoy shader: Json Error: " + error, site.key);
        return false;
    }
    // Guards the call of front below, which is undefined on an empty list.
    if (reply->shader.renderpass.empty()) {
        log_failure("Shader contains no renderpass", site.key);
        return false;
    }
    const std::string& text = reply->shader.renderpass.front().code;
    // The bound keeps the code and its zero byte far inside the vector's 32-bit length.
    if (text.size() > kMaxCodeBytes) {
        log_download_failure("the code is " + std::to_string(text.size()) + " bytes, more than " + std::to_string(kMaxCodeBytes),
                             site.key);
        return false;
    }
    const auto length = static_cast<int32_t>(text.size());
    // The zero pushed afterwards counts in the vector's length: code of 5 bytes gives 6, and empty
    // code gives a single zero byte.
    code->resize(length);
    // Skipped for empty code, where the vector may have no storage to copy to.
    if (length > 0) std::memcpy(code->data, text.data(), text.size());
    code->push(0);
    return true;
}

}  // namespace mirn_rs::shadertoy
