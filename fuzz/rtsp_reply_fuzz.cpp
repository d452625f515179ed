// libFuzzer target of the RTSP receiver's readers of server text. The first byte picks one:
// 0 the reply reader (the rest fed in chunks whose sizes the second byte sets, every reply
// taken out), 1 the SDP reader, 2 the URL reader, 3 the authentication challenge chooser and
// the answer to it. No input may crash them, read outside a buffer or break the reader's bounds.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mirn_rs/video/rtsp_auth.h"
#include "mirn_rs/video/rtsp_message.h"
#include "mirn_rs/video/sdp.h"
#include "mirn_rs/video/url.h"

[[noreturn]] void dump_core_and_abort(const char*) { __builtin_trap(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mirn_rs::video;
    if (size < 2) return 0;
    const uint8_t which = data[0] % 4;
    const size_t chunk = 1 + data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    switch (which) {
        case 0: {
            rtsp::RtspResponseReader reader;
            for (size_t at = 0; at < text.size(); at += chunk) {
                reader.append(reinterpret_cast<const uint8_t*>(text.data()) + at, std::min(chunk, text.size() - at));
                rtsp::RtspResponse response;
                std::string error;
                rtsp::RtspResponseReader::Result result;
                while ((result = reader.next(response, error)) == rtsp::RtspResponseReader::Result::response) {
                    if (response.body.size() > rtsp::kMaxBodyBytes) __builtin_trap();
                    if (response.status < 0 || response.status > 999) __builtin_trap();
                    (void)response.cseq();
                }
                if (result == rtsp::RtspResponseReader::Result::error) break;
                if (reader.buffered() > rtsp::kMaxHeaderBytes + rtsp::kMaxBodyBytes + 65536 + chunk) __builtin_trap();
            }
            break;
        }
        case 1: {
            std::string error;
            if (std::optional<rtsp::SessionDescription> sdp = rtsp::parse_sdp(text, error)) {
                for (const rtsp::SdpStream& stream : sdp->streams) {
                    if (stream.payloadType > 127) __builtin_trap();
                }
            }
            break;
        }
        case 2: {
            std::string error;
            if (std::optional<Url> url = parse_url(text, error)) {
                // The password never shows: the redacted text has "***" in its place.
                if (!url->password.empty() && url->redacted().rfind(url->scheme + "://" + url->username + ":***@", 0) != 0) {
                    __builtin_trap();
                }
                (void)url->withoutCredentials();
            }
            (void)redact_url_text(text);
            break;
        }
        default: {
            std::vector<std::string_view> headers;
            std::string_view rest = text;
            while (!rest.empty()) {
                const size_t newline = rest.find('\n');
                headers.push_back(rest.substr(0, newline));
                rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
            }
            if (std::optional<rtsp::AuthChallenge> challenge = rtsp::choose_challenge(headers)) {
                (void)rtsp::authorization(*challenge, "user", "password", "DESCRIBE", "rtsp://h/s", 1, "0123abcd");
            }
            break;
        }
    }
    return 0;
}
