#pragma once
// Absolute URLs of network cameras ("rtsp://user:pass@host:port/path?query"), read by the rules
// browsers use for URLs of non-web schemes: the scheme is lower-cased, blanks around the text
// are trimmed, tabs and newlines inside are removed, an authority needs a host, a port is
// decimal and at most 65535, an IPv6 host sits in brackets and must be a well-formed address.
// No state; any thread.
//
// The trap: user name and password come out of the text percent-decoded, and `redacted` is the
// only form that may be logged or shown (the password replaced by "***").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirn_rs::video {

struct Url {
    std::string scheme;    // lower case, without ':'
    std::string username;  // percent-decoded
    std::string password;  // percent-decoded
    std::string host;      // lower-cased name, IPv4 dotted quad or "[v6]" as written
    std::optional<uint16_t> port;
    std::string path;      // "/" when the authority has none
    std::string query;     // without '?'; empty when absent
    bool hasQuery = false;

    // scheme://host[:port]/path[?query]: no credentials, for request lines.
    std::string withoutCredentials() const;
    // As the text, with the password (when there is one) as "***".
    std::string redacted() const;
    // The host without IPv6 brackets, for name resolution.
    std::string hostForLookup() const;
};

// The URL, or nothing with `error` set to a short text ("empty host", "invalid port number", ...).
std::optional<Url> parse_url(std::string_view text, std::string& error);

// A URL-like text for logs: the password between "user:" and '@' of the authority replaced by
// "***", also when the text does not parse.
std::string redact_url_text(std::string_view text);

}  // namespace mirn_rs::video
