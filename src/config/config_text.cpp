/*
 * Walks a libconfig document from its root and appends its text to a string. write_config_text
 * hands the root to TextWriter at depth 0; setting() puts a member's name and separator around
 * value(), which calls setting() again for the members of a group and, through elements(), itself
 * for lists and arrays. The depth carried along decides on indentation, braces and separators.
 * Numbers go through std::to_chars, which ignores the locale, so the decimal point stays a point.
 */
#include "config/config_text.h"

#include <cfloat>
#include <charconv>
#include <cstring>

namespace Mirn::Config {

namespace {

// Serves one document: the options are read once in the constructor, and the string is held by
// reference, so it must outlive the writer.
class TextWriter {
public:
    TextWriter(const config_t* config, std::string* out)
        : out_(*out),
          tabWidth_(config_get_tab_width(config)),
          defaultFormat_(config_get_default_format(config)),
          semicolons_((config->options & CONFIG_OPTION_SEMICOLON_SEPARATORS) != 0),
          braceOnOwnLine_((config->options & CONFIG_OPTION_OPEN_BRACE_ON_SEPARATE_LINE) != 0),
          groupAssign_((config->options & CONFIG_OPTION_COLON_ASSIGNMENT_FOR_GROUPS) != 0 ? ':' : '='),
          valueAssign_((config->options & CONFIG_OPTION_COLON_ASSIGNMENT_FOR_NON_GROUPS) != 0 ? ':' : '=') {}

    // A member of a group: indented, named, its value and its separator; the root (depth 0) is
    // its members alone.
    void setting(const config_setting_t* s, int depth) {
        // indent() computes depth - 1 as a size_t, so the root's depth 0 would wrap to a huge
        // count; at depth 1 there is nothing to indent.
        if (depth > 1) indent(depth);
        if (s->name) {
            out_.append(s->name);
            out_.push_back(' ');
            out_.push_back(s->type == CONFIG_TYPE_GROUP ? groupAssign_ : valueAssign_);
            out_.push_back(' ');
        }
        value(s, depth);
        if (depth > 0) {
            if (semicolons_) out_.push_back(';');
            out_.push_back('\n');
        }
    }

private:
    // (depth - 1) tab widths of spaces, or as many tabs with a tab width of 0.
    void indent(int depth) {
        // At depth 3 a tab width of 4 gives 8 spaces, and a tab width of 0 gives two tabs.
        if (tabWidth_ != 0) out_.append(static_cast<size_t>(depth - 1) * tabWidth_, ' ');
        else out_.append(static_cast<size_t>(depth - 1), '\t');
    }

    template <typename T>
    void number(T v) {
        // A 64-bit integer takes at most 20 characters with its sign, so the buffer cannot run out
        // and r.ec needs no test.
        char buffer[32];
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v);
        out_.append(buffer, r.ptr);
    }

    template <typename T>
    void hex(T v) {
        char buffer[32];
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v, 16);
        // std::to_chars gives lower-case digits: 255 arrives as ff and leaves as 0xFF.
        for (char* p = buffer; p != r.ptr; ++p) {
            if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
        }
        out_.append("0x");
        out_.append(buffer, r.ptr);
    }

    // "%.15g", then ".0" after a number without point or exponent, and no trailing zeros after
    // a point: a float always reads back as a float.
    void real(double v) {
        char buffer[64];
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, DBL_DIG);
        char* end = r.ptr;
        // The buffer has no terminating zero, hence memchr with a length. 100000 gains ".0", or it
        // would read back as an integer; 1e+20 already reads as a float and is left alone.
        if (std::memchr(buffer, 'e', static_cast<size_t>(end - buffer)) == nullptr) {
            if (std::memchr(buffer, '.', static_cast<size_t>(end - buffer)) == nullptr) {
                *end++ = '.';
                *end++ = '0';
            } else {
                while (end - 1 > buffer && end[-1] == '0') --end;
            }
        }
        out_.append(buffer, end);
    }

    void string(const char* s) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        out_.push_back('"');
        for (const char* p = s ? s : ""; *p; ++p) {
            // Unsigned, so that the bytes of UTF-8 text above 0x7F pass the test against the space
            // below and are copied as they are, also where plain char is signed.
            const auto c = static_cast<unsigned char>(*p);
            switch (c) {
            case '"':
            case '\\':
                out_.push_back('\\');
                out_.push_back(static_cast<char>(c));
                break;
            case '\n': out_.append("\\n"); break;
            case '\r': out_.append("\\r"); break;
            case '\f': out_.append("\\f"); break;
            case '\t': out_.append("\\t"); break;
            default:
                if (c >= ' ') {
                    out_.push_back(static_cast<char>(c));
                } else {
                    const char escaped[4] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
                    out_.append(escaped, 4);
                }
            }
        }
        out_.push_back('"');
    }

    // The elements of a list or an array, each with its value alone.
    void elements(const config_setting_t* s, int depth, char open, char close) {
        // Two integers come out as [ 1, 2 ], an empty array as [ ]: a space follows the bracket
        // and each element, a comma each element but the last.
        out_.push_back(open);
        out_.push_back(' ');
        if (const config_list_t* list = s->value.list) {
            for (unsigned int i = 0; i < list->length; ++i) {
                value(list->elements[i], depth + 1);
                if (i + 1 < list->length) out_.push_back(',');
                out_.push_back(' ');
            }
        }
        out_.push_back(close);
    }

    void value(const config_setting_t* s, int depth) {
        // A format set on the setting itself wins; 0 means none was set, and the document's
        // default applies.
        const short format = s->format != 0 ? s->format : defaultFormat_;
        switch (s->type) {
        case CONFIG_TYPE_BOOL:
            out_.append(s->value.ival ? "true" : "false");
            break;
        case CONFIG_TYPE_INT:
            // Unsigned, so a negative number shows its two's complement bits: -1 becomes
            // 0xFFFFFFFF.
            if (format == CONFIG_FORMAT_HEX) hex(static_cast<unsigned int>(s->value.ival));
            else number(s->value.ival);
            break;
        case CONFIG_TYPE_INT64:
            if (format == CONFIG_FORMAT_HEX) hex(static_cast<unsigned long long>(s->value.llval));
            else number(s->value.llval);
            // The suffix makes the parser read a 64-bit integer again, even when the number would
            // fit an int.
            out_.push_back('L');
            break;
        case CONFIG_TYPE_FLOAT:
            real(s->value.fval);
            break;
        case CONFIG_TYPE_STRING:
            string(s->value.sval);
            break;
        case CONFIG_TYPE_LIST:
            elements(s, depth, '(', ')');
            break;
        case CONFIG_TYPE_ARRAY:
            elements(s, depth, '[', ']');
            break;
        case CONFIG_TYPE_GROUP:
            // The root gets no braces, as its members are the document. With tab width 4,
            // semicolons, colons and the brace on the same line, a top-level group a holding b = 3
            // gives "a : {", then "    b : 3;", then "};".
            if (depth > 0) {
                if (braceOnOwnLine_) {
                    out_.push_back('\n');
                    if (depth > 1) indent(depth);
                }
                out_.append("{\n");
            }
            if (const config_list_t* list = s->value.list) {
                for (unsigned int i = 0; i < list->length; ++i) setting(list->elements[i], depth + 1);
            }
            if (depth > 1) indent(depth);
            if (depth > 0) out_.push_back('}');
            break;
        default:
            out_.append("???");
            break;
        }
    }

    std::string& out_;
    const unsigned tabWidth_;
    const short defaultFormat_;
    const bool semicolons_, braceOnOwnLine_;
    const char groupAssign_, valueAssign_;
};

}  // namespace

void write_config_text(const config_t* config, std::string* out) {
    out->clear();
    TextWriter(config, out).setting(config->root, 0);
}

}  // namespace Mirn::Config
