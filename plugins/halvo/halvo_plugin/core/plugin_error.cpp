#include "plugins/halvo/halvo_plugin/core/plugin_error.h"

#include <cstdio>

#include "plugin_sdk/link_calls.h"

namespace Mirn::halvo_plugin {

std::string quoted_text(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char hex[12];
                std::snprintf(hex, sizeof hex, "\\u{%x}", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string PluginError::text() const {
    switch (kind) {
    case Kind::Io: return "Io Error: `" + detail + "`";
    case Kind::Link: return std::string("Link Error: `") + Sdk::link_error_name(link) + "`";
    case Kind::InvalidUtf8KeyPairPath: return "InvalidUtf8KeyPairPath Error: `" + quoted_text(detail) + "`";
    case Kind::HalvoClient: return "Halvo CLient Error: `" + detail + "`";
    }
    return {};
}

}  // namespace Mirn::halvo_plugin
