#include "mirn_rs/video/sdp.h"

#include <openssl/evp.h>

#include <cctype>

#include "mirn_rs/video/rtsp_message.h"

namespace mirn_rs::video::rtsp {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The encoding names of RFC 3551's static payload types that a camera may use without rtpmap.
const char* static_encoding(int payloadType) {
    switch (payloadType) {
        case 26: return "jpeg";
        case 31: return "h261";
        case 32: return "mpv";
        case 33: return "mp2t";
        case 34: return "h263";
        case 0: return "pcmu";
        case 8: return "pcma";
        case 14: return "mpa";
        default: return "";
    }
}

bool parse_int(std::string_view text, int& value, int limit) {
    if (text.empty() || text.size() > 6) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= limit;
}

void read_fmtp(std::string_view parameters, SdpStream& stream) {
    while (!parameters.empty()) {
        const size_t semicolon = parameters.find(';');
        const std::string_view item = trim(parameters.substr(0, semicolon));
        parameters = semicolon == std::string_view::npos ? std::string_view{} : parameters.substr(semicolon + 1);
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos) continue;
        if (!equals_ignore_case(trim(item.substr(0, equals)), "sprop-parameter-sets")) continue;
        std::string_view sets = item.substr(equals + 1);
        stream.parameterSets.clear();
        while (!sets.empty()) {
            const size_t comma = sets.find(',');
            if (std::optional<std::vector<uint8_t>> nal = decode_base64(trim(sets.substr(0, comma))); nal && !nal->empty()) {
                stream.parameterSets.push_back(std::move(*nal));
            }
            sets = comma == std::string_view::npos ? std::string_view{} : sets.substr(comma + 1);
        }
    }
}

}  // namespace

std::optional<SessionDescription> parse_sdp(std::string_view text, std::string& error) {
    SessionDescription description;
    bool sawVersion = false;
    SdpStream* current = nullptr;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view line = trim(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        if (line.empty()) continue;
        if (line.size() < 2 || line[1] != '=') {
            error = "malformed SDP line";
            return std::nullopt;
        }
        const char type = line[0];
        const std::string_view value = line.substr(2);
        if (!sawVersion) {
            if (type != 'v' || value != "0") {
                error = "SDP does not start with v=0";
                return std::nullopt;
            }
            sawVersion = true;
            continue;
        }
        if (type == 'm') {
            // m=<media> <port>[/<count>] <proto> <fmt> ...
            const size_t a = value.find(' ');
            const size_t b = a == std::string_view::npos ? a : value.find(' ', a + 1);
            const size_t c = b == std::string_view::npos ? b : value.find(' ', b + 1);
            if (a == 0 || c == std::string_view::npos) {
                error = "malformed SDP media line";
                return std::nullopt;
            }
            SdpStream stream;
            stream.media = std::string(value.substr(0, a));
            const std::string_view format = trim(value.substr(c + 1, value.find(' ', c + 1) - (c + 1)));
            int payloadType = -1;
            if (parse_int(format, payloadType, 127)) {
                stream.payloadType = payloadType;
                stream.encoding = static_encoding(payloadType);
            }
            if (description.streams.size() >= 64) {
                error = "too many SDP media sections";
                return std::nullopt;
            }
            description.streams.push_back(std::move(stream));
            current = &description.streams.back();
            continue;
        }
        if (type != 'a') continue;
        const size_t colon = value.find(':');
        const std::string_view name = value.substr(0, colon);
        const std::string_view attribute = colon == std::string_view::npos ? std::string_view{} : trim(value.substr(colon + 1));
        if (name == "control") {
            (current ? current->control : description.control) = std::string(attribute);
        } else if (current && (name == "rtpmap" || name == "fmtp")) {
            const size_t space = attribute.find(' ');
            int payloadType = -1;
            if (space == std::string_view::npos || !parse_int(attribute.substr(0, space), payloadType, 127) ||
                payloadType != current->payloadType) {
                continue;  // another format of the section, or unreadable: not ours
            }
            const std::string_view rest = trim(attribute.substr(space + 1));
            if (name == "rtpmap") {
                current->encoding = lower(rest.substr(0, rest.find('/')));
            } else {
                read_fmtp(rest, *current);
            }
        }
    }
    if (!sawVersion) {
        error = "empty SDP";
        return std::nullopt;
    }
    return description;
}

std::optional<std::vector<uint8_t>> decode_base64(std::string_view text) {
    if (text.empty() || text.size() > 64 * 1024) return std::nullopt;
    std::string padded(text);
    while (padded.size() % 4 != 0) padded.push_back('=');
    std::vector<uint8_t> out(padded.size() / 4 * 3 + 1);
    const int size = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(padded.data()),
                                     static_cast<int>(padded.size()));
    if (size < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes.
    size_t length = static_cast<size_t>(size);
    for (size_t i = padded.size(); i > 0 && padded[i - 1] == '=' && length > 0; --i) --length;
    out.resize(length);
    return out;
}

std::string encode_base64(std::string_view bytes) {
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int size = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(size));
    return out;
}

}  // namespace mirn_rs::video::rtsp
