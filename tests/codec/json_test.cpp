// JSON text numbers and strings as written, and the strict token reader: one value, whitespace
// only after it, bounded nesting, float texts kept for f32 fields.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "codec/json_reader.h"
#include "codec/json_writer.h"

namespace {

using Mirn::json::Token;

TEST(JsonWriter, NumbersInTheirShortestForm) {
    struct Case {
        double value;
        bool single;
        std::string_view text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : std::initializer_list<Case>{{1.0, false, "1.0"},
                                                    {0.1, false, "0.1"},
                                                    {static_cast<double>(0.1f), false, "0.10000000149011612"},
                                                    {0.1, true, "0.1"},
                                                    {1.0, true, "1.0"},
                                                    {-0.0, false, "-0.0"},
                                                    {1e21, false, "1e+21"},
                                                    {123456789.0, false, "123456789.0"},
                                                    {-2.5, true, "-2.5"},
                                                    {inf, false, "null"},
                                                    {-inf, true, "null"},
                                                    {std::nan(""), false, "null"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.single ? Mirn::json::format_f32(static_cast<float>(c.value)) : Mirn::json::format_f64(c.value), c.text);
    }
}

TEST(JsonWriter, CompactWithEscapes) {
    std::string out;
    Mirn::json::TextWriter w(out);
    w.beginObject();
    w.key("a\"b");
    w.beginArray();
    w.unsignedInt(18446744073709551615u);
    w.signedInt(-5);
    w.string("line\n\ttab\\ \x01 ü");
    w.null();
    w.boolean(true);
    w.endArray();
    w.key("e");
    w.beginObject();
    w.endObject();
    w.endObject();
    EXPECT_EQ(out, "{\"a\\\"b\":[18446744073709551615,-5,\"line\\n\\ttab\\\\ \\u0001 ü\",null,true],\"e\":{}}");
    // nlohmann reads the same document.
    const auto parsed = nlohmann::json::parse(out);
    EXPECT_EQ(parsed["a\"b"][2], "line\n\ttab\\ \x01 ü");
}

TEST(JsonReader, OneValueThenOnlyWhitespace) {
    struct Case {
        std::string_view text;
        bool ok;
    };
    for (const Case& c : std::initializer_list<Case>{{" {\"a\": [1, 2.5, -3, \"x\", null, true]} \n\t", true},
                                                    {"{} x", false},
                                                    {"{}{}", false},
                                                    {"[1,]", false},
                                                    {"{\"a\":1,\"a\":2}", true},  // the record reader decides
                                                    {"", false},
                                                    {"/* c */ 1", false},
                                                    {"\"\\ud800\"", false}}) {
        SCOPED_TRACE(c.text);
        std::vector<Token> tokens;
        std::string error;
        EXPECT_EQ(Mirn::json::tokenize_text(c.text, tokens, error), c.ok) << error;
    }
}

TEST(JsonReader, NumbersKeepTheirKindAndText) {
    std::vector<Token> tokens;
    std::string error;
    ASSERT_TRUE(Mirn::json::tokenize_text("[18446744073709551615, -9223372036854775808, 18446744073709551616, 0.1, 1e2]", tokens, error)) << error;
    ASSERT_EQ(tokens.size(), 7u);
    EXPECT_EQ(tokens[1].kind, Token::Kind::Unsigned);
    EXPECT_EQ(tokens[1].unsignedValue, 18446744073709551615u);
    EXPECT_EQ(tokens[2].kind, Token::Kind::Signed);
    EXPECT_EQ(tokens[3].kind, Token::Kind::Float);  // beyond u64
    EXPECT_EQ(tokens[4].text, "0.1");
    EXPECT_EQ(tokens[5].kind, Token::Kind::Float);
}

TEST(JsonReader, DeepNestingIsRefused) {
    struct Case {
        size_t depth;
        bool ok;
    };
    for (const Case& c : std::initializer_list<Case>{{256, true}, {257, false}, {100000, false}}) {
        SCOPED_TRACE(c.depth);
        const std::string text = std::string(c.depth, '[') + std::string(c.depth, ']');
        std::vector<Token> tokens;
        std::string error;
        EXPECT_EQ(Mirn::json::tokenize_text(text, tokens, error), c.ok) << error;

        // The same depth as an in-memory value (built without recursion).
        if (c.depth <= 1000) {
            nlohmann::json value = nlohmann::json::array();
            for (size_t i = 1; i < c.depth; ++i) value = nlohmann::json::array({std::move(value)});
            EXPECT_EQ(Mirn::json::tokenize_value(value, tokens, error), c.ok) << error;
        }
    }
}

TEST(JsonReader, ValueWalkKeepsMemberOrderAndKinds) {
    const nlohmann::json value = {{"b", 1}, {"a", {-2, 2.5, "s", nullptr, false}}};
    std::vector<Token> tokens;
    std::string error;
    ASSERT_TRUE(Mirn::json::tokenize_value(value, tokens, error)) << error;
    Mirn::json::Cursor c(tokens);
    nlohmann::json back;
    ASSERT_TRUE(Mirn::json::read_value(c, back)) << c.error();
    EXPECT_EQ(back, value);
    EXPECT_EQ(tokens[1].text, "a");  // objects walk in name order
}

}  // namespace
