// The settings text stream (config/settings_feed.h) against libconfig itself: generated texts,
// well-formed and not, read through the stream must give what libconfig gives reading the same
// text from a plain file: accepted or refused alike, and the same tree of values. And what each
// kind of text costs through the stream per MiB (a run of blanks, comments, a long string, dense
// settings): its length, never its square.

#include <gtest/gtest.h>
#include <libconfig.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "config/settings_feed.h"
#include "support/test_support.h"

namespace Mirn::Config::Test {
namespace {

using Clock = std::chrono::steady_clock;
namespace feed = ::Mirn::Config::detail;

struct ConfigFree {
    void operator()(config_t* config) const {
        config_destroy(config);
        delete config;
    }
};
using ConfigPtr = std::unique_ptr<config_t, ConfigFree>;

ConfigPtr new_config() {
    auto* config = new config_t;
    config_init(config);
    return ConfigPtr(config);
}

// A tree of settings as text, one setting a line: its path, type and value (strings escaped, so
// that a difference shows).
void describe(const config_setting_t* setting, const std::string& path, std::string* out) {
    const char* name = config_setting_name(setting);
    const std::string here = path + "/" + (name ? name : "#");
    *out += here + " ";
    switch (config_setting_type(setting)) {
        case CONFIG_TYPE_INT: *out += "int " + std::to_string(config_setting_get_int(setting)); break;
        case CONFIG_TYPE_INT64: *out += "int64 " + std::to_string(config_setting_get_int64(setting)); break;
        case CONFIG_TYPE_FLOAT: {
            char text[64];
            std::snprintf(text, sizeof text, "float %a", config_setting_get_float(setting));
            *out += text;
            break;
        }
        case CONFIG_TYPE_BOOL: *out += config_setting_get_bool(setting) ? "true" : "false"; break;
        case CONFIG_TYPE_STRING: {
            *out += "string \"";
            for (const char* c = config_setting_get_string(setting); c && *c; ++c) {
                const auto u = static_cast<unsigned char>(*c);
                if (u < 0x20 || u >= 0x7f || u == '"' || u == '\\') {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", u);
                    *out += hex;
                } else {
                    *out += *c;
                }
            }
            *out += "\"";
            break;
        }
        case CONFIG_TYPE_GROUP: *out += "group"; break;
        case CONFIG_TYPE_ARRAY: *out += "array"; break;
        case CONFIG_TYPE_LIST: *out += "list"; break;
        default: *out += "type " + std::to_string(config_setting_type(setting)); break;
    }
    *out += "\n";
    const int n = config_setting_length(setting);
    for (int i = 0; i < n; ++i) describe(config_setting_get_elem(setting, static_cast<unsigned>(i)), here, out);
}

// What a parse made of a text: "refused" or the tree.
struct Reading {
    bool accepted = false;
    int line = 0;  // of the error, when refused
    std::string tree;
};

Reading reading_of(const config_t* config, bool accepted) {
    Reading r;
    r.accepted = accepted;
    if (accepted) {
        describe(config_root_setting(config), "", &r.tree);
    } else {
        r.line = config_error_line(config);
    }
    return r;
}

Reading through_stream(const std::string& text) {
    ConfigPtr config = new_config();
    const feed::FeedOutcome outcome = feed::parse_settings_text(config.get(), text.data(), text.size());
    EXPECT_TRUE(outcome.end == feed::FeedOutcome::End::Parsed || outcome.end == feed::FeedOutcome::End::SyntaxError)
        << "the stream refused a text of the generator: " << outcome.refusal;
    return reading_of(config.get(), outcome.end == feed::FeedOutcome::End::Parsed);
}

Reading through_libconfig(const std::string& path) {
    ConfigPtr config = new_config();
    const bool accepted = config_read_file(config.get(), path.c_str()) == CONFIG_TRUE;
    return reading_of(config.get(), accepted);
}

// Texts of settings, comments and blanks, some well-formed, some not: strings long enough to be
// handed on in pieces (escapes and comment markers inside, near the cuts), strings left open,
// stray quotes, comments of the three kinds (one left open, one at the text's end without a line
// end), settings cut short anywhere. Never a NUL byte, an @include or a name of 64 KiB (the
// stream refuses those on purpose).
class TextMaker {
public:
    explicit TextMaker(uint64_t seed) : rng_(seed) {}

    std::string make() {
        out_.clear();
        depth_ = 0;
        switch (below(24)) {
            case 0: {  // a string the text never closes, as the last value
                settings(below(3));
                out_ += "s = \"";
                stringBody(below(2) ? 5000 : below(64));
                return out_;
            }
            case 1: {  // a stray quote after whole settings
                settings(1 + below(4));
                gap();
                out_ += "\"";
                stringBody(below(2) ? 5000 : below(64));
                return out_;
            }
            default: break;
        }
        settings(below(6));
        gap();
        // Malformed on purpose, now and then: a quote, a comment sign or a stray character put in
        // anywhere, or the text cut short anywhere (inside a string, a comment or an escape).
        const int faults = below(3) == 0 ? 1 + below(3) : 0;
        for (int i = 0; i < faults; ++i) {
            static const char* const kStray[] = {"\"", "\"", "\\", "#", "//", "/*", "*/", "\n", ";", "{", ")", "=",
                                                 "@"};
            const size_t at = out_.empty() ? 0 : static_cast<size_t>(below(static_cast<int>(out_.size()) + 1));
            if (below(3) == 0) {
                out_.resize(at);
            } else {
                out_.insert(at, kStray[below(static_cast<int>(std::size(kStray)))]);
            }
        }
        return out_;
    }

private:
    int below(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }

    void gap() {
        switch (below(12)) {
            case 0: case 1: case 2: break;
            case 3: out_ += " "; break;
            case 4: out_ += "\n"; break;
            case 5: out_ += std::string(static_cast<size_t>(1 + below(40)), below(2) ? ' ' : '\t'); break;
            case 6: out_ += "# a comment with \"quotes\", /* and */ and // \\\n"; break;
            case 7: out_ += "// another \"one\" # /*\n"; break;
            case 8: out_ += "/* a block \n \" # // ** / *\\ \n*/"; break;
            case 9: out_ += "/**/"; break;
            case 10: out_ += " \r\n\f"; break;
            default: out_ += "/*" + std::string(static_cast<size_t>(below(9000)), below(2) ? ' ' : '*') + "*/"; break;
        }
    }
    void name() {
        static const char kFirst[] = "abcxyzABCZ*";
        static const char kRest[] = "abcz09_-*";
        out_ += kFirst[below(static_cast<int>(sizeof kFirst - 1))];
        for (int i = below(8); i > 0; --i) out_ += kRest[below(static_cast<int>(sizeof kRest - 1))];
        out_ += std::to_string(counter_++);  // names of a group differ (else: a duplicate)
    }
    // The inside of a string, about `length` bytes: plain text, escapes (known ones, unknown ones,
    // hex), comment markers, line ends, bytes of UTF-8; or, one time in three, letters only.
    void stringBody(int length) {
        const size_t until = out_.size() + static_cast<size_t>(length);
        if (below(3) == 0) {
            out_.append(static_cast<size_t>(length), static_cast<char>('a' + below(26)));
            return;
        }
        while (out_.size() < until) {
            switch (below(16)) {
                case 0: out_ += "\\n"; break;
                case 1: out_ += "\\\""; break;
                case 2: out_ += "\\\\"; break;
                case 3: out_ += "\\x41"; break;
                case 4: out_ += below(2) ? "\\q" : "\\x4"; break;
                case 5: out_ += below(2) ? "# not a comment" : "// nor this"; break;
                case 6: out_ += below(2) ? "/* nor */" : "*/"; break;
                case 7: out_ += "\n"; break;
                case 8: out_ += "\xc3\xa9"; break;
                case 9: out_ += "\t  \t"; break;
                default: out_ += std::string(static_cast<size_t>(1 + below(600)), static_cast<char>('a' + below(26)));
            }
        }
    }
    void stringValue() {
        // One string, or adjacent ones that the grammar joins.
        for (int i = below(4) == 0 ? 1 + below(3) : 1; i > 0; --i) {
            out_ += "\"";
            const int kind = below(4);
            stringBody(kind == 0 ? 4000 + below(5000) : kind == 1 ? below(200) : below(20));
            out_ += "\"";
            if (i > 1) gap();
        }
    }
    void scalar() {
        switch (below(8)) {
            case 0: out_ += std::to_string(static_cast<int>(rng_() % 200000) - 100000); break;
            case 1: out_ += std::to_string(rng_() % 100000000000ull) + "L"; break;
            case 2: out_ += "0x1F"; break;
            case 3: out_ += below(2) ? "1.5" : "-2.5e3"; break;
            case 4: out_ += below(2) ? "true" : "FALSE"; break;
            default: stringValue(); break;
        }
    }
    void value() {
        const int kind = depth_ < 3 ? below(10) : 0;
        if (kind == 7) {
            out_ += "[";
            // An array holds scalars of one type (else libconfig refuses it: both ways alike).
            const bool strings = below(2);
            for (int i = below(4); i > 0; --i) {
                gap();
                if (strings) stringValue(); else out_ += std::to_string(below(1000));
                if (i > 1) out_ += ",";
            }
            out_ += "]";
        } else if (kind == 8) {
            out_ += "(";
            depth_ += 1;
            for (int i = below(4); i > 0; --i) {
                gap();
                value();
                if (i > 1) out_ += ",";
            }
            depth_ -= 1;
            out_ += ")";
        } else if (kind == 9) {
            out_ += "{";
            depth_ += 1;
            settings(below(4));
            depth_ -= 1;
            out_ += "}";
        } else {
            scalar();
        }
    }
    void settings(int n) {
        for (int i = 0; i < n; ++i) {
            gap();
            name();
            gap();
            out_ += below(2) ? "=" : ":";
            gap();
            value();
            gap();
            const int end = below(4);
            out_ += end == 0 ? "" : end == 1 ? "," : ";";
        }
    }

    std::mt19937_64 rng_;
    std::string out_;
    int depth_ = 0;
    uint64_t counter_ = 0;
};

// How many texts: a seeded few thousand in the suite; MIRN_SETTINGS_FEED_TEXTS asks for more (a
// run by hand).
int text_count() {
    const char* asked = std::getenv("MIRN_SETTINGS_FEED_TEXTS");
    return asked && std::atoi(asked) > 0 ? std::atoi(asked) : 4000;
}

TEST(SettingsFeed, ReadsEveryTextAsLibconfigReadsItFromAPlainFile) {
    const std::string path = TestUtil::make_temp_dir("settings_feed") + "/text.conf";
    const int count = text_count();
    int accepted = 0, refused = 0, disagreements = 0;
    for (int i = 0; i < count; ++i) {
        const std::string text = TextMaker(0x5e771e5u + static_cast<uint64_t>(i)).make();
        TestUtil::write_text(path, text);
        const Reading direct = through_libconfig(path);
        const Reading streamed = through_stream(text);
        (direct.accepted ? accepted : refused) += 1;
        if (direct.accepted != streamed.accepted || direct.tree != streamed.tree || direct.line != streamed.line) {
            disagreements += 1;
            if (disagreements <= 5) {
                ADD_FAILURE() << "text " << i << " (" << text.size() << " bytes) libconfig "
                              << (direct.accepted ? "accepts" : "refuses (line " + std::to_string(direct.line) + ")")
                              << ", the stream " << (streamed.accepted ? "accepts" : "refuses (line " +
                                                                                          std::to_string(streamed.line) + ")")
                              << "\nlibconfig:\n" << direct.tree.substr(0, 2000) << "\nstream:\n"
                              << streamed.tree.substr(0, 2000) << "\ntext:\n" << text.substr(0, 3000);
            }
        }
    }
    std::printf("%d texts: %d accepted, %d refused by libconfig; %d read otherwise through the stream\n", count,
                accepted, refused, disagreements);
    EXPECT_EQ(disagreements, 0);
    // The generator makes both kinds in earnest.
    EXPECT_GT(accepted, count / 10);
    EXPECT_GT(refused, count / 10);
}

// What each kind of text costs through the stream and libconfig's parser, per MiB: a run of
// blanks, one of line ends, one block comment, one line comment, one long string, dense settings.
// Each costs its length (the square of 16 MiB in 8 KiB refills is hours); the figures are printed
// for the docs.
TEST(SettingsFeed, EachKindOfTextCostsItsLength) {
    constexpr size_t kMiB = 16;
    const std::string bulk(kMiB << 20, 'x');
    std::string dense = "elements : (\n";
    while (dense.size() < (kMiB << 20)) dense += "    { name : \"an element of a long list\"; value : 2.5; },\n";
    dense += "    { name : \"last\"; }\n);\n";
    struct Kind {
        const char* name;
        std::string text;
    };
    const Kind kinds[] = {
        {"blanks", "a = 1;" + std::string(kMiB << 20, ' ') + "\n"},
        {"line ends", "a = 1;" + std::string(kMiB << 20, '\n')},
        {"block comment", "a = 1; /*" + bulk + "*/\n"},
        {"line comment", "a = 1; #" + bulk + "\n"},
        {"string", "a = \"" + bulk + "\";\n"},
        {"dense settings", dense},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ConfigPtr config = new_config();
        const auto start = Clock::now();
        const feed::FeedOutcome outcome = feed::parse_settings_text(config.get(), kind.text.data(), kind.text.size());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        EXPECT_EQ(outcome.end, feed::FeedOutcome::End::Parsed) << config_error_text(config.get());
        const double perMiB = ms / (static_cast<double>(kind.text.size()) / (1 << 20));
        std::printf("%-15s %6.1f ms/MiB\n", kind.name, perMiB);
        EXPECT_LT(perMiB, 1000.0);  // tens of ms at most; a loaded machine has its say
    }
}

}  // namespace
}  // namespace Mirn::Config::Test
