/*
 * Reduces page addresses to lower-case http(s) origins and matches them against a list. List words
 * and page addresses both pass through origin_of, so a match is plain string equality. An empty
 * string stands for "no origin": parse_origins drops it and is_trusted_address refuses it.
 * page_origin falls back to the bare scheme.
 */
#include "plugins/webview/ipc_message/origins.h"

#include <algorithm>
#include <cctype>

namespace Mirn::Webview {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::vector<std::string> parse_origins(std::string_view text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of(" ,\t\n", at);
        const std::string_view word = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!word.empty()) {
            std::string origin = origin_of(std::string(word) + "/");
            if (!origin.empty()) out.push_back(std::move(origin));
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return out;
}

std::string origin_of(std::string_view address) {
    const size_t colon = address.find("://");
    if (colon == std::string_view::npos) return {};
    const std::string scheme = lower(address.substr(0, colon));
    if (scheme != "http" && scheme != "https") return {};
    const size_t hostStart = colon + 3;
    size_t hostEnd = address.find_first_of("/?#", hostStart);
    if (hostEnd == std::string_view::npos) hostEnd = address.size();
    std::string_view authority = address.substr(hostStart, hostEnd - hostStart);
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority = authority.substr(at + 1);  // no user part in an origin
    if (authority.empty()) return {};
    return scheme + "://" + lower(authority);
}

std::string page_origin(std::string_view address) {
    std::string origin = origin_of(address);
    if (!origin.empty()) return origin;
    const size_t colon = address.find(':');
    // Without a colon the length is 0, which leaves the scheme empty and so the result too;
    // "about:blank" gives "about:".
    const std::string_view scheme = address.substr(0, colon == std::string_view::npos ? 0 : colon);
    const bool valid = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                       std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
                           return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                       });
    return valid ? lower(scheme) + ":" : std::string();
}

bool is_trusted_address(std::string_view address, const std::vector<std::string>& origins) {
    const std::string origin = origin_of(address);
    return !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
}

}  // namespace Mirn::Webview
