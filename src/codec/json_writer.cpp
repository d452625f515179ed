#include "codec/json_writer.h"

#include <charconv>
#include <cmath>

namespace Mirn::json {
namespace {

template <class F>
void append_float(std::string& out, F value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out += text;
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

std::string format_f64(double value) {
    std::string out;
    append_float(out, value);
    return out;
}

std::string format_f32(float value) {
    std::string out;
    append_float(out, value);
    return out;
}

void TextWriter::separate() {
    if (needComma_) out_ += ',';
    needComma_ = true;
}

void TextWriter::null() {
    separate();
    out_ += "null";
}

void TextWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
}

void TextWriter::unsignedInt(uint64_t value) {
    separate();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
}

void TextWriter::signedInt(int64_t value) {
    separate();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, result.ptr);
}

void TextWriter::float64(double value) {
    separate();
    append_float(out_, value);
}

void TextWriter::float32(float value) {
    separate();
    append_float(out_, value);
}

void TextWriter::string(std::string_view value) {
    separate();
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    size_t plain = 0;  // start of the run of bytes copied as they are
    for (size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out_.append(value.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        default:
            out_ += "\\u00";
            out_ += kHex[c >> 4];
            out_ += kHex[c & 0xF];
        }
    }
    out_.append(value.data() + plain, value.size() - plain);
    out_ += '"';
}

void TextWriter::key(std::string_view name) {
    string(name);
    out_ += ':';
    needComma_ = false;
}

void TextWriter::beginObject() {
    separate();
    out_ += '{';
    needComma_ = false;
}

void TextWriter::endObject() {
    out_ += '}';
    needComma_ = true;
}

void TextWriter::beginArray() {
    separate();
    out_ += '[';
    needComma_ = false;
}

void TextWriter::endArray() {
    out_ += ']';
    needComma_ = true;
}

}  // namespace Mirn::json
