#include "codec/json_writer.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <type_traits>

namespace Mirn::json {
namespace {

// The shortest digits of a finite value laid out as the Ryu printers do. With the digits
// d1..dn and the point after position kk (value = 0.d1..dn x 10^kk): plain when kk lies in
// (lowest, highest], else d1[.d2..dn]e(kk - 1).
template <class F>
void append_ryu(std::string& out, F value, int highest, int lowest) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    size_t at = 0;
    if (text[at] == '-') {
        out += '-';
        ++at;
    }
    std::string digits;
    size_t e = text.find('e');
    for (size_t i = at; i < e; ++i) {
        if (text[i] != '.') digits += text[i];
    }
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    const int length = static_cast<int>(digits.size());
    const int kk = exponent + 1;
    if (kk > 0 && kk <= highest) {
        if (length <= kk) {
            out += digits;
            out.append(static_cast<size_t>(kk - length), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<size_t>(kk));
            out += '.';
            out.append(digits, static_cast<size_t>(kk));
        }
    } else if (kk > lowest && kk <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
}

template <class F>
void append_float(std::string& out, F value, FloatNotation notation) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (notation == FloatNotation::Ryu) {
        if constexpr (std::is_same_v<F, double>) append_ryu(out, value, 16, -5);
        else append_ryu(out, value, 13, -6);
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out += text;
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

std::string format_f64(double value, FloatNotation notation) {
    std::string out;
    append_float(out, value, notation);
    return out;
}

std::string format_f32(float value, FloatNotation notation) {
    std::string out;
    append_float(out, value, notation);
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
    append_float(out_, value, notation_);
}

void TextWriter::float32(float value) {
    separate();
    append_float(out_, value, notation_);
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
