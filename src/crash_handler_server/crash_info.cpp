#include "crash_handler_server/crash_info.h"

#include <array>
#include <cstdio>
#include <vector>

#include "codec/json_reader.h"

namespace Mirn::CrashServer {

std::string json_quote(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

std::string crash_info_to_json(const CrashInfo& info)
{
    std::string out = "{";
    auto text = [&](const char* key, const std::string& value, bool comma) {
        out += '"';
        out += key;
        out += "\":";
        out += json_quote(value);
        if (comma) out += ',';
    };
    text("application_name", info.application_name, true);
    text("git_hash", info.git_hash, true);
    text("build_time", info.build_time, true);
    text("graphics_vendor", info.graphics_vendor, true);
    text("graphics_renderer", info.graphics_renderer, true);
    text("graphics_version", info.graphics_version, true);
    out += "\"crashed_outside_mirn\":";
    out += info.crashed_outside_mirn ? "true," : "false,";
    text("crashed_in", info.crashed_in, true);
    text("hostname", info.hostname, false);
    out += '}';
    return out;
}

namespace {

constexpr std::array<const char*, 9> kKeys = {"application_name", "git_hash", "build_time",
                                              "graphics_vendor", "graphics_renderer", "graphics_version",
                                              "crashed_outside_mirn", "crashed_in", "hostname"};
constexpr size_t kBoolField = 6;

std::string* text_field(CrashInfo& info, size_t index)
{
    switch (index) {
    case 0: return &info.application_name;
    case 1: return &info.git_hash;
    case 2: return &info.build_time;
    case 3: return &info.graphics_vendor;
    case 4: return &info.graphics_renderer;
    case 5: return &info.graphics_version;
    case 7: return &info.crashed_in;
    case 8: return &info.hostname;
    default: return nullptr;
    }
}

bool read_field(json::Cursor& c, CrashInfo& info, size_t index)
{
    const json::Token* t = c.peek();
    if (index == kBoolField) {
        if (!t || t->kind != json::Token::Kind::Bool)
            return c.fail("invalid type: " + json::Cursor::describe(t) + ", expected a boolean");
        info.crashed_outside_mirn = c.take().boolean;
        return true;
    }
    if (!t || t->kind != json::Token::Kind::String)
        return c.fail("invalid type: " + json::Cursor::describe(t) + ", expected a string");
    *text_field(info, index) = c.take().text;
    return true;
}

}  // namespace

bool deserialize_crash_info(std::string_view body, CrashInfo& out, std::string& error)
{
    std::vector<json::Token> tokens;
    if (!json::tokenize_text(body, tokens, error)) return false;
    json::Cursor c(tokens);
    CrashInfo info;
    const json::Token* first = c.peek();
    if (first && first->kind == json::Token::Kind::BeginArray) {
        c.take();
        size_t count = 0;
        while (c.peek() && c.peek()->kind != json::Token::Kind::EndArray) {
            if (count == kKeys.size()) {
                error = "trailing characters";
                return false;
            }
            if (!read_field(c, info, count)) {
                error = c.error();
                return false;
            }
            ++count;
        }
        if (count < kKeys.size()) {
            error = "invalid length " + std::to_string(count) + ", expected struct CrashInfo with 9 elements";
            return false;
        }
        out = std::move(info);
        return true;
    }
    if (!first || first->kind != json::Token::Kind::BeginObject) {
        error = "invalid type: " + json::Cursor::describe(first) + ", expected struct CrashInfo";
        return false;
    }
    c.take();
    std::array<bool, 9> seen{};
    while (c.peek() && c.peek()->kind == json::Token::Kind::Key) {
        std::string key = c.take().text;
        size_t index = kKeys.size();
        for (size_t i = 0; i < kKeys.size(); ++i)
            if (key == kKeys[i]) index = i;
        if (index == kKeys.size()) {
            if (!c.skip()) {
                error = c.error();
                return false;
            }
            continue;
        }
        if (seen[index]) {
            error = "duplicate field `" + key + "`";
            return false;
        }
        seen[index] = true;
        if (!read_field(c, info, index)) {
            error = c.error();
            return false;
        }
    }
    for (size_t i = 0; i < kKeys.size(); ++i) {
        if (!seen[i]) {
            error = std::string{"missing field `"} + kKeys[i] + "`";
            return false;
        }
    }
    out = std::move(info);
    return true;
}

}  // namespace Mirn::CrashServer
