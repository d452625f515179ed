#include "mirn_rs/video/url.h"

#include <arpa/inet.h>

#include <cctype>

namespace mirn_rs::video {

namespace {

bool is_scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Code points that may not appear in an opaque host.
bool is_forbidden_host_char(char c) {
    switch (c) {
        case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default: return false;
    }
}

bool parse_host(std::string_view text, std::string& host, std::string& error) {
    if (text.empty()) {
        error = "empty host";
        return false;
    }
    if (text.front() == '[') {
        if (text.back() != ']' || text.size() < 3) {
            error = "invalid IPv6 address";
            return false;
        }
        const std::string inner(text.substr(1, text.size() - 2));
        in6_addr address{};
        if (::inet_pton(AF_INET6, inner.c_str(), &address) != 1) {
            error = "invalid IPv6 address";
            return false;
        }
        host = "[" + inner + "]";
        return true;
    }
    for (const char c : text) {
        if (is_forbidden_host_char(c) || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            error = "invalid domain character";
            return false;
        }
    }
    host.clear();
    for (const char c : text) host.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return true;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text, std::string& error) {
    // Leading and trailing C0 controls and spaces go; tabs and newlines inside are removed.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string input;
    input.reserve(text.size());
    for (const char c : text) {
        if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
    }
    std::string_view rest = input;

    Url url;
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0 || std::isalpha(static_cast<unsigned char>(rest[0])) == 0) {
        error = "relative URL without a base";
        return std::nullopt;
    }
    for (size_t i = 0; i < colon; ++i) {
        if (!is_scheme_char(rest[i])) {
            error = "relative URL without a base";
            return std::nullopt;
        }
        url.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(rest[i]))));
    }
    rest.remove_prefix(colon + 1);
    if (rest.substr(0, 2) != "//") {
        error = "URL has no authority";
        return std::nullopt;
    }
    rest.remove_prefix(2);

    const size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        const size_t split = userinfo.find(':');
        url.username = percent_decode(userinfo.substr(0, split));
        if (split != std::string_view::npos) url.password = percent_decode(userinfo.substr(split + 1));
        authority.remove_prefix(at + 1);
    }

    std::string_view hostText = authority;
    std::string_view portText;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            error = "invalid IPv6 address";
            return std::nullopt;
        }
        hostText = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                error = "invalid IPv6 address";
                return std::nullopt;
            }
            hasPort = true;
            portText = after.substr(1);
        }
    } else if (const size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
        hostText = authority.substr(0, portColon);
        hasPort = true;
        portText = authority.substr(portColon + 1);
    }
    if (!parse_host(hostText, url.host, error)) return std::nullopt;
    if (hasPort && !portText.empty()) {
        uint32_t value = 0;
        for (const char c : portText) {
            if (c < '0' || c > '9') {
                error = "invalid port number";
                return std::nullopt;
            }
            value = value * 10 + static_cast<uint32_t>(c - '0');
            if (value > 65535) {
                error = "invalid port number";
                return std::nullopt;
            }
        }
        url.port = static_cast<uint16_t>(value);
    }

    const size_t fragment = rest.find('#');
    if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    const size_t question = rest.find('?');
    url.path = std::string(rest.substr(0, question));
    if (question != std::string_view::npos) {
        url.hasQuery = true;
        url.query = std::string(rest.substr(question + 1));
    }
    if (url.path.empty()) url.path = "/";
    for (const char c : url.path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == ' ') {
            error = "invalid path character";
            return std::nullopt;
        }
    }
    return url;
}

std::string Url::withoutCredentials() const {
    std::string out = scheme + "://" + host;
    if (port) out += ":" + std::to_string(*port);
    out += path;
    if (hasQuery) out += "?" + query;
    return out;
}

std::string Url::redacted() const {
    std::string out = scheme + "://";
    if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) out += ":***";
        out += "@";
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
    out += path;
    if (hasQuery) out += "?" + query;
    return out;
}

std::string Url::hostForLookup() const {
    if (host.size() >= 2 && host.front() == '[') return host.substr(1, host.size() - 2);
    return host;
}

std::string redact_url_text(std::string_view text) {
    const size_t scheme = text.find("://");
    const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t authorityEnd = text.find_first_of("/?#", start);
    const std::string_view authority = text.substr(start, authorityEnd == std::string_view::npos ? text.npos : authorityEnd - start);
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(text);
    const std::string_view userinfo = authority.substr(0, at);
    const size_t colon = userinfo.find(':');
    if (colon == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, start + colon + 1));
    out += "***";
    out += text.substr(start + at);
    return out;
}

}  // namespace mirn_rs::video
