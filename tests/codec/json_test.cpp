// JSON text numbers and strings as written, and the strict token reader: one value, whitespace
// only after it, bounded nesting, float texts kept for f32 fields.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "codec/json_reader.h"
#include "codec/record.h"
#include "codec/json_writer.h"
#include "support/text_pieces.h"

namespace {

using Mirn::json::Token;

// The flag picks the formatter. 0.1f widened to double shows all the digits that the double needs,
// 0.10000000149011612, while format_f32 gives 0.1 for the same float. Whole numbers keep ".0" and
// so still read as floats, and infinities and NaN become null because JSON has no number for them.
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
    // The writer appends to the string it is given and places commas and colons itself; the calls
    // below only name the parts in order.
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
    // Blanks on both sides of the value are accepted; a second value, a comma before the bracket,
    // a comment, an empty text and half a surrogate pair are not.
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
    // 18446744073709551615 is the largest u64 and -9223372036854775808 the smallest i64, so both
    // keep an integer kind. One more than the first no longer fits and becomes a float.
    ASSERT_TRUE(Mirn::json::tokenize_text("[18446744073709551615, -9223372036854775808, 18446744073709551616, 0.1, 1e2]", tokens, error)) << error;
    // The two brackets are tokens and the commas are not: 1 + 5 + 1 = 7, so the numbers are tokens
    // 1 to 5.
    ASSERT_EQ(tokens.size(), 7u);
    EXPECT_EQ(tokens[1].kind, Token::Kind::Unsigned);
    EXPECT_EQ(tokens[1].unsignedValue, 18446744073709551615u);
    EXPECT_EQ(tokens[2].kind, Token::Kind::Signed);
    EXPECT_EQ(tokens[3].kind, Token::Kind::Float);  // beyond u64
    EXPECT_EQ(tokens[4].text, "0.1");
    // 1e2 is a whole number, but the exponent alone makes it a float.
    EXPECT_EQ(tokens[5].kind, Token::Kind::Float);
}

TEST(JsonReader, DeepNestingIsRefused) {
    struct Case {
        size_t depth;
        bool ok;
    };
    for (const Case& c : std::initializer_list<Case>{{256, true}, {257, false}, {100000, false}}) {
        SCOPED_TRACE(c.depth);
        // The brackets are balanced, so depth is the only thing that can be wrong with the text.
        const std::string text = std::string(c.depth, '[') + std::string(c.depth, ']');
        std::vector<Token> tokens;
        std::string error;
        EXPECT_EQ(Mirn::json::tokenize_text(text, tokens, error), c.ok) << error;

        // The same depth as an in-memory value (built without recursion).
        if (c.depth <= 1000) {
            nlohmann::json value = nlohmann::json::array();
            // Starting from one empty array, each step wraps what is there in another, so depth -
            // 1 steps give depth levels. Moving the value in avoids copying the whole nest at
            // every step.
            for (size_t i = 1; i < c.depth; ++i) value = nlohmann::json::array({std::move(value)});
            EXPECT_EQ(Mirn::json::tokenize_value(value, tokens, error), c.ok) << error;
        }
    }
}

TEST(JsonReader, ValueWalkKeepsMemberOrderAndKinds) {
    // nlohmann takes a list of pairs that start with a string as an object, hence two members
    // here, while the inner list starts with a number and becomes an array.
    const nlohmann::json value = {{"b", 1}, {"a", {-2, 2.5, "s", nullptr, false}}};
    std::vector<Token> tokens;
    std::string error;
    ASSERT_TRUE(Mirn::json::tokenize_value(value, tokens, error)) << error;
    // A cursor also runs over tokens made beforehand, so read_value can rebuild the value and show
    // that the walk lost nothing.
    Mirn::json::Cursor c(tokens);
    nlohmann::json back;
    ASSERT_TRUE(Mirn::json::read_value(c, back)) << c.error();
    EXPECT_EQ(back, value);
    // Token 0 opens the object, so token 1 is the first key. nlohmann's default object is sorted
    // by name, which puts "a" first although "b" was written first.
    EXPECT_EQ(tokens[1].text, "a");  // objects walk in name order
}

}  // namespace

// ---- The streaming tokenizer: its syntax texts and where it places them ----

namespace {

// The whole text as one value; its error with the place, empty when it reads. Read from the
// text and from a stream of it, which must agree.
std::string read_error(std::string_view text) {
    Mirn::json::Cursor c(text);
    nlohmann::json value;
    // finish() looks for anything after the value, so it has a meaning only once a value was read.
    // After a failed read the error already set is the one wanted.
    if (Mirn::json::read_value(c, value)) c.finish();
    // With pieces of one byte, every token longer than that crosses from one piece to the next,
    // also inside escapes and multi-byte characters.
    Mirn::TestUtil::TextPieces source(std::string(text), {1});  // a byte at a time
    Mirn::json::Cursor streamed(source);
    nlohmann::json streamedValue;
    if (Mirn::json::read_value(streamed, streamedValue)) streamed.finish();
    EXPECT_EQ(streamed.errorWithPosition(), c.errorWithPosition()) << "streamed";
    // This comparison runs after a failure too, so both ways must also leave the same partial
    // value behind.
    EXPECT_EQ(streamedValue, value) << "streamed";
    return c.errorWithPosition();
}

TEST(JsonTokenizer, SyntaxFaultsWithTheirPlace) {
    struct Case {
        std::string text;
        // An empty error means that the text has to read without a fault.
        std::string_view error;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"", "EOF while parsing a value at line 1 column 1"},
             {"  \n ", "EOF while parsing a value at line 2 column 2"},
             {"[1,]", "trailing comma at line 1 column 4"},
             {R"({"a":1,})", "trailing comma at line 1 column 8"},
             {"{1:2}", "key must be a string at line 1 column 2"},
             {R"({"a" 1})", "expected `:` at line 1 column 6"},
             {R"({"a":1 2})", "expected `,` or `}` at line 1 column 8"},
             {"[1 2]", "expected `,` or `]` at line 1 column 4"},
             {R"({"a":)", "EOF while parsing a value at line 1 column 6"},
             {R"({"a":1)", "EOF while parsing an object at line 1 column 7"},
             {R"({"a")", "EOF while parsing an object at line 1 column 5"},
             {"{", "EOF while parsing an object at line 1 column 2"},
             {"[1", "EOF while parsing a list at line 1 column 3"},
             {"[", "EOF while parsing a list at line 1 column 2"},
             {"\"abc", "EOF while parsing a string at line 1 column 5"},
             {"[x]", "expected value at line 1 column 2"},
             {R"({"a":})", "expected value at line 1 column 6"},
             {"tru", "EOF while parsing a value at line 1 column 4"},
             {"trux", "expected ident at line 1 column 4"},
             {R"("a\qb")", "invalid escape at line 1 column 4"},
             {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 2"},
             {R"("\ud800\n")", "lone leading surrogate in hex escape at line 1 column 2"},
             {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 2"},
             // Found by the fuzzer: the text ends inside the pair.
             {R"("\udacf\)", "EOF while parsing a string at line 1 column 9"},
             {R"("\udacf)", "EOF while parsing a string at line 1 column 8"},
             {R"("\ud83d\ude0)", "EOF while parsing a string at line 1 column 13"},
             {R"("\u12)", "EOF while parsing a string at line 1 column 6"},
             {R"("\u12g4")", "invalid escape at line 1 column 6"},
             {R"("x\udc00")", "lone trailing surrogate in hex escape at line 1 column 3"},
             {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
             {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
             {"01", "invalid number at line 1 column 2"},
             {"-", "invalid number at line 1 column 2"},
             {"1.", "invalid number at line 1 column 3"},
             {"1e+", "invalid number at line 1 column 4"},
             {"[1e400]", "number out of range at line 1 column 2"},
             {"{} x", "trailing characters at line 1 column 4"},
             {"{}\r\n\n  }", "trailing characters at line 3 column 3"},
             {std::string(257, '['), "nesting deeper than 256 at line 1 column 257"},
             {" {\"a\": [1, 2.5, -3, \"x\\u00e9\\ud83d\\ude00\", null, true, false, {}]}\n", ""},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_error(c.text), c.error);
    }
}

TEST(JsonTokenizer, StringsAndNumbersAsWritten) {
    // In a raw literal the backslashes reach the cursor untouched, so the tokenizer and not C++
    // resolves the escapes.
    Mirn::json::Cursor c(R"(["\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00", -0, 1e-400, -9223372036854775809])");
    std::vector<Token> tokens;
    while (c.peek()) tokens.push_back(c.take());
    // peek() gives null at the end of the text and at a fault alike; finish() tells the two apart.
    ASSERT_TRUE(c.finish()) << c.errorWithPosition();
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens[1].text, "\"\\/\b\f\n\r\tA\xc3\xa9\xf0\x9f\x98\x80");
    // -0 without a fraction or exponent counts as an integer.
    EXPECT_EQ(tokens[2].kind, Token::Kind::Signed);
    EXPECT_EQ(tokens[3].kind, Token::Kind::Float);  // below the smallest double: reads as 0
    EXPECT_EQ(tokens[3].floatValue, 0.0);
    EXPECT_EQ(tokens[4].kind, Token::Kind::Float);  // below i64
    // The text stays exactly as written, although the double beside it cannot hold all these
    // digits.
    EXPECT_EQ(tokens[4].text, "-9223372036854775809");
    // Each token knows where it starts (columns count bytes).
    EXPECT_EQ(tokens[2].column, 46u);
    // Offsets start at 0. Before -0 come the bracket, a quote, eight escapes of two bytes, four of
    // six, a quote, a comma and a blank: 1 + 1 + 16 + 24 + 1 + 1 + 1 = 45.
    EXPECT_EQ(tokens[2].offset, 45u);
}

TEST(JsonTokenizer, SkipsNestedValuesAndStopsAtTheFault) {
    const std::string text = "{\"a\": {\"b\": \n  [null, {\"c\": [7]}]}, ]";
    Mirn::json::Cursor c(text);
    ASSERT_EQ(c.take().kind, Token::Kind::BeginObject);
    // Keys come as tokens of their own with the name in text, and the colon gives no token.
    ASSERT_EQ(c.take().text, "a");
    // skip() goes over everything that belongs to "a", past the line break and up to its closing
    // brace, and leaves the cursor in the outer object.
    ASSERT_TRUE(c.skip());  // the nested value, without recursion
    // After the comma a key is due, but the next byte is ]. The cursor offers no token then, and
    // the fault stays available from it.
    EXPECT_EQ(c.peek(), nullptr);
    EXPECT_EQ(c.errorWithPosition(), "key must be a string at line 2 column 24");
    // The whole-text tokenizer gives the same text, without the place.
    std::vector<Token> tokens;
    std::string error;
    EXPECT_FALSE(Mirn::json::tokenize_text(text, tokens, error));
    EXPECT_EQ(error, "key must be a string");
}

}  // namespace

// ---- Records read from a text as it streams in, with i32 fields ----

namespace {

// A record that holds records of its own type, so errors, order and round trips are also tried one
// level down.
struct Sample {
    std::string name;
    int32_t channel = 0;
    std::vector<Sample> inner;
    // Comparison goes field by field and down into inner, which is what the round trips rely on.
    bool operator==(const Sample&) const = default;
};

}  // namespace

// A specialization has to stand in a namespace that encloses its template. The unnamed namespace
// does not, so it is closed before this and opened again after. It also has to come before the
// first use of Sample as a record.
template <>
struct Mirn::records::Description<Sample> {
    using T = Sample;
    static constexpr std::string_view name = "Sample";
    // The order here is part of the format: it is the order in which fields are written, and the
    // position each one has when a record is read from an array, as in ["a", 1, []].
    static constexpr auto fields = std::tuple{field("name", &T::name), field("channel", &T::channel), field("inner", &T::inner)};
};

namespace {

// A wrong value is placed where it starts: in the channel rows that is column 26. What is noticed
// only at the end points there instead, so a missing field is reported at the closing brace and a
// short array at its bracket. The bounds are those of i32, with 2147483647 accepted and 2147483648
// refused, and 1.0 is refused although it is whole. An unknown member such as "x" is passed over
// with all it contains.
TEST(JsonRecords, ErrorsInReadingOrderWithTheirPlace) {
    using Mirn::records::ErrorPlace;
    struct Case {
        std::string_view text;
        std::string_view error;  // empty: reads
    };
    for (const Case& c : std::initializer_list<Case>{
             {R"({"name": "a", "channel": 2147483647, "inner": []})", ""},
             {R"(["a", -2147483648, [["b", 1, []]]])", ""},
             {R"({"name": "a", "channel": 2147483648, "inner": []})",
              "invalid value: integer `2147483648`, expected i32 at line 1 column 26"},
             {R"({"name": "a", "channel": -2147483649, "inner": []})",
              "invalid value: integer `-2147483649`, expected i32 at line 1 column 26"},
             {R"({"name": "a", "channel": 1.0})", "invalid type: floating point `1.0`, expected i32 at line 1 column 26"},
             {R"({"name": "a", "channel": "3"})", "invalid type: string \"3\", expected i32 at line 1 column 26"},
             {R"({"name": "a", "channel": true})", "invalid type: boolean `true`, expected i32 at line 1 column 26"},
             {R"({"name": null})", "invalid type: null, expected a string at line 1 column 10"},
             {R"({"name": {}})", "invalid type: map, expected a string at line 1 column 10"},
             {R"({"name": []})", "invalid type: sequence, expected a string at line 1 column 10"},
             // The wrong kind comes first in reading order, the syntax fault after it.
             {R"({"name": 5, ])", "invalid type: integer `5`, expected a string at line 1 column 10"},
             {R"({"name": "a", ])", "key must be a string at line 1 column 15"},
             {R"({"name": "a", })", "trailing comma at line 1 column 15"},
             {"{\"name\": \"a\",\n \"name\": \"b\"}", "duplicate field `name` at line 2 column 2"},
             {R"({"name": "a", "channel": 1})", "missing field `inner` at line 1 column 27"},
             {R"(["a", 1])", "invalid length 2, expected struct Sample with 3 elements at line 1 column 8"},
             {R"(["a", 1, [], 4])", "trailing characters at line 1 column 14"},
             {R"(["a", 1, [],])", "trailing comma at line 1 column 13"},
             {R"({"x": {"deep": [1, {"y": null}]}, "name": "a", "channel": 1, "inner": []} {})",
              "trailing characters at line 1 column 75"},
             {R"("a")", "invalid type: string \"a\", expected struct Sample at line 1 column 1"},
         }) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto read = Mirn::records::from_json_text<Sample>(c.text, &error, ErrorPlace::Appended);
        // A record and an error exclude each other: the error has to stay empty exactly when a
        // record comes back.
        EXPECT_EQ(read.has_value(), c.error.empty());
        EXPECT_EQ(error, c.error);
    }
    // Without the place, as the other readers give it.
    std::string error;
    // Without the last argument the message leaves out line and column.
    EXPECT_FALSE(Mirn::records::from_json_text<Sample>(R"({"name": null})", &error));
    EXPECT_EQ(error, "invalid type: null, expected a string");
}

TEST(JsonRecords, SignedIntegersInEveryForm) {
    // One negative number and the largest i32, the latter in a nested record, go through text,
    // in-memory value and CBOR.
    Sample sample{"s", -5, {Sample{"t", 2147483647, {}}}};
    EXPECT_EQ(Mirn::records::to_json_text(sample),
              R"({"name":"s","channel":-5,"inner":[{"name":"t","channel":2147483647,"inner":[]}]})");
    EXPECT_EQ(Mirn::records::from_json_text<Sample>(Mirn::records::to_json_text(sample)), sample);
    EXPECT_EQ(Mirn::records::from_json_value<Sample>(Mirn::records::to_json_value(sample)), sample);
    EXPECT_EQ(Mirn::records::from_cbor<Sample>(Mirn::records::to_cbor(sample)), sample);
    // A CBOR integer beyond i32, either way.
    for (const int64_t big : {int64_t{2147483648}, int64_t{-2147483649}}) {
        std::vector<uint8_t> bytes;
        // The bytes are written by hand because the int32_t member of a Sample could not hold
        // these numbers.
        Mirn::cbor::Writer w(bytes);
        // Three entries are announced, so exactly three pairs of key and value have to follow. The
        // map and the empty array carry their counts and need no closing call.
        w.beginMap(3);
        w.text("name");
        w.text("s");
        w.text("channel");
        w.signedInt(big);
        w.text("inner");
        w.beginArray(0);
        std::string error;
        EXPECT_FALSE(Mirn::records::from_cbor<Sample>(bytes, &error));
        // The wording is that of the JSON reader, but CBOR has no lines, so no place follows.
        EXPECT_EQ(error, "invalid value: integer `" + std::to_string(big) + "`, expected i32");
    }
}

}  // namespace

// ---- A streamed text: only the token being read is held, places count from the stream's start ----

namespace {

TEST(JsonTokenizer, AStreamKeepsOffsetsLinesAndColumnsPastWhatItDropped) {
    // A long line, then 50,000 bytes of small values on one line, then the fault on line 3.
    const std::string big(70000, 'x');
    std::string text = "[\"" + big + "\",\n";
    for (int i = 0; i < 10000; ++i) text += "1234,";
    // Taken before the line break is appended: the break will sit at text.size(), so the third
    // line starts one byte later.
    const size_t thirdLine = text.size() + 1;
    text += "\n  7, }";
    Mirn::TestUtil::TextPieces source(text, {1000});
    Mirn::json::Cursor c(source);
    std::vector<Token> tokens;
    while (c.peek()) tokens.push_back(c.take());
    // The opening bracket, the long string, 10,000 times 1234 and the 7 make 10,003 tokens, which
    // puts the 7 at index 10002. The brace after the last comma gives none.
    ASSERT_EQ(tokens.size(), 10003u) << c.errorWithPosition();
    EXPECT_EQ(tokens[1].text, big);
    EXPECT_EQ(tokens[10002].unsignedValue, 7u);
    // Two blanks come before the 7, which is also why its column is 3.
    EXPECT_EQ(tokens[10002].offset, thirdLine + 2);
    EXPECT_EQ(tokens[10002].line, 3u);
    EXPECT_EQ(tokens[10002].column, 3u);
    // The comma is followed by a brace and not by the array's own bracket, so this is a missing
    // value and not a trailing comma.
    EXPECT_EQ(c.errorWithPosition(), "expected value at line 3 column 6");
}

}  // namespace

// ---- Enumerations with payloads, fixed arrays, the depth limit and Ryu's number layout ----

namespace {

// The variant with named fields: its payload is an object, or an array in field order.
struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};
// A variant without payload, written as its bare name and also read from a map with null.
struct Stop {
    bool operator==(const Stop&) const = default;
};
// A variant around a single value, which stands in the text without the member's name.
struct Flag {
    bool value = false;
    bool operator==(const Flag&) const = default;
};
// The fixed size of the array is checked on reading: one number too few or too many refuses the
// whole variant.
struct Span {
    std::array<int32_t, 2> size{};
    bool operator==(const Span&) const = default;
};
using Shape = std::variant<Point, Stop, Flag, Span>;

}  // namespace

template <>
struct Mirn::records::Description<Point> {
    static constexpr std::string_view name = "Point";
    // x comes before y in what is written, and [3, 4] reads as x = 3 and y = 4.
    static constexpr auto fields = std::tuple{field("x", &Point::x), field("y", &Point::y)};
};
template <>
struct Mirn::records::Description<Stop> {
    static constexpr std::string_view name = "Stop";
    // Having no fields is what makes this a unit variant.
    static constexpr auto fields = std::tuple{};
};
template <>
struct Mirn::records::Description<Flag> {
    static constexpr std::string_view name = "Flag";
    // With this set the payload is the value itself, {"Flag":true}, and not an object with a
    // "value" member.
    static constexpr bool newtype = true;
    static constexpr auto fields = std::tuple{field("value", &Flag::value)};
};
template <>
struct Mirn::records::Description<Span> {
    static constexpr std::string_view name = "Span";
    static constexpr auto fields = std::tuple{field("size", &Span::size)};
};
// The variant has no description of its own, so this gives the name used in messages such as
// "expected enum Shape". The names of its alternatives come from their own descriptions.
template <>
struct Mirn::records::EnumName<Shape> {
    static constexpr std::string_view name = "Shape";
};

namespace {

// A variant is a bare name or a map with exactly one member. Names have to match in case, so
// "stop" is unknown. An unknown name is placed at the name itself, column 1 when bare and column 2
// as a key, and a second member is refused at its key. Within Point the members may come in any
// order and the unknown z is passed over.
TEST(JsonEnumerations, EveryFormReadsAndFaultsAreNamed) {
    using Mirn::records::ErrorPlace;
    struct Case {
        std::string_view text;
        std::optional<Shape> shape;  // absent: refused with `error`
        // Left empty in the rows that read, so the same comparison also shows that success sets no
        // error.
        std::string_view error = "";
    };
    for (const Case& c : std::initializer_list<Case>{
             {R"("Stop")", Shape{Stop{}}},
             {R"({"Stop": null})", Shape{Stop{}}},
             {R"( { "Stop" : null } )", Shape{Stop{}}},
             {R"({"Stop": 0})", std::nullopt, "invalid type: integer `0`, expected unit at line 1 column 10"},
             {R"({"Stop": {}})", std::nullopt, "invalid type: map, expected unit at line 1 column 10"},
             {R"({"Flag": true})", Shape{Flag{true}}},
             {R"("Flag")", std::nullopt, "invalid type: unit variant, expected newtype variant at line 1 column 1"},
             {R"({"Flag": null})", std::nullopt, "invalid type: null, expected a boolean at line 1 column 10"},
             {R"({"Point": {"y": 2, "x": -1, "z": [1, {"a": []}]}})", Shape{Point{-1, 2}}},
             {R"({"Point": [3, 4]})", Shape{Point{3, 4}}},
             {R"({"Point": [3]})", std::nullopt, "invalid length 1, expected struct Point with 2 elements at line 1 column 13"},
             {R"("Point")", std::nullopt, "invalid type: unit variant, expected struct variant at line 1 column 1"},
             {R"({"Span": {"size": [640, 480]}})", Shape{Span{{640, 480}}}},
             {R"({"Span": {"size": [640]}})", std::nullopt, "invalid length 1, expected a tuple of size 2 at line 1 column 23"},
             {R"({"Span": {"size": [1, 2, 3]}})", std::nullopt, "trailing characters at line 1 column 26"},
             {R"({"Span": {"size": 5}})", std::nullopt, "invalid type: integer `5`, expected a tuple of size 2 at line 1 column 19"},
             {R"("Circle")", std::nullopt,
              "unknown variant `Circle`, expected one of `Point`, `Stop`, `Flag`, `Span` at line 1 column 1"},
             {R"({"Circle": 1})", std::nullopt,
              "unknown variant `Circle`, expected one of `Point`, `Stop`, `Flag`, `Span` at line 1 column 2"},
             {R"({"stop": null})", std::nullopt,
              "unknown variant `stop`, expected one of `Point`, `Stop`, `Flag`, `Span` at line 1 column 2"},
             {R"({"Stop": null, "Flag": true})", std::nullopt,
              "invalid length 2, expected enum Shape as a map of one member at line 1 column 16"},
             {R"({})", std::nullopt, "invalid length 0, expected enum Shape as a map of one member at line 1 column 2"},
             {R"(5)", std::nullopt, "invalid type: integer `5`, expected enum Shape at line 1 column 1"},
             {R"(["Stop"])", std::nullopt, "invalid type: sequence, expected enum Shape at line 1 column 1"},
             {R"("Stop" "Stop")", std::nullopt, "trailing characters at line 1 column 8"},
             {R"({"Stop": null)", std::nullopt, "EOF while parsing an object at line 1 column 14"},
         }) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::optional<Shape> read = Mirn::records::from_json_text<Shape>(c.text, &error, ErrorPlace::Appended);
        // Comparing the optionals covers both outcomes: a refused text gives no shape, which
        // equals the absent one in the table.
        EXPECT_EQ(read, c.shape);
        EXPECT_EQ(error, c.error);
    }
}

TEST(JsonEnumerations, WrittenByVariantName) {
    struct Case {
        Shape shape;
        std::string_view text;
    };
    // Each kind has a single written form, although reading accepts more: Stop is written as a
    // bare name and not as a map with null.
    for (const Case& c : std::initializer_list<Case>{{Stop{}, R"("Stop")"},
                                                    {Flag{false}, R"({"Flag":false})"},
                                                    {Point{-7, 8}, R"({"Point":{"x":-7,"y":8}})"},
                                                    {Span{{1, -2}}, R"({"Span":{"size":[1,-2]}})"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Mirn::records::to_json_text(c.shape), c.text);
        EXPECT_EQ(Mirn::records::from_json_text<Shape>(c.text), c.shape);
    }
    // Two variants or one: "`A` or `B`", "`A`".
    EXPECT_EQ((Mirn::records::detail::expected_variants<Point, Stop>()), "`Point` or `Stop`");
    // The inner parentheses keep a comma in the template arguments, as between Point and Stop,
    // from being taken as one between the macro's arguments.
    EXPECT_EQ((Mirn::records::detail::expected_variants<Point>()), "`Point`");
}

TEST(JsonReader, DepthLimitIsTheCursors) {
    // Depth 3 allowed: a fourth level is refused where it opens.
    for (const auto& [text, error] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"[[[]]]", ""}, {"[{\"a\":[]}]", ""}, {"[[[[]]]]", "nesting deeper than 3 at line 1 column 4"}}) {
        SCOPED_TRACE(text);
        // The second argument is the deepest level allowed. Objects and arrays count alike, so an
        // array in an object in an array is exactly 3.
        Mirn::json::Cursor c(text, 3);
        nlohmann::json value;
        if (Mirn::json::read_value(c, value)) c.finish();
        EXPECT_EQ(c.errorWithPosition(), error);
    }
    // Records take the limit too.
    std::string error;
    // The levels are the outer map, Point's object, the array in z and the array inside that,
    // which makes four. z is no field of Point, but a member that is skipped still counts towards
    // the limit.
    EXPECT_FALSE(Mirn::records::from_json_text<Shape>(R"({"Point": {"x": 1, "y": 2, "z": [[]]}})", &error,
                                                      Mirn::records::ErrorPlace::Omitted, 3));
    EXPECT_EQ(error, "nesting deeper than 3");
    // With one array less, the same text reaches level 3 and reads.
    EXPECT_TRUE(Mirn::records::from_json_text<Shape>(R"({"Point": {"x": 1, "y": 2, "z": []}})", &error,
                                                     Mirn::records::ErrorPlace::Omitted, 3));
}

TEST(JsonWriter, RyuLayoutOfTheShortestDigits) {
    using Mirn::json::FloatNotation;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        bool single;
        std::string_view text;
    };
    // The rows mark where the layout changes. A double is written out up to 1e15 and takes an
    // exponent from 1e16 on; a single does so between 1e12 and 1e13. On the small side a double
    // keeps 0.00001 but turns 0.000001 into 1e-6, while a single changes only at 1e-7. The
    // exponent has no plus sign and the mantissa no ".0".
    for (const Case& c : std::initializer_list<Case>{
             {0.0, false, "0.0"},        {-0.0, false, "-0.0"},         {1.0, false, "1.0"},
             {1.25, false, "1.25"},      {1.44, false, "1.44"},         {0.5, false, "0.5"},
             {100.0, false, "100.0"},    {1234.5, false, "1234.5"},     {1e15, false, "1000000000000000.0"},
             {9999999999999998.0, false, "9999999999999998.0"},         {1e16, false, "1e16"},
             {1.5e16, false, "1.5e16"},  {-1e21, false, "-1e21"},       {1e300, false, "1e300"},
             {0.00001, false, "0.00001"}, {0.000123, false, "0.000123"}, {0.000001, false, "1e-6"},
             {1.5e-7, false, "1.5e-7"},  {5e-324, false, "5e-324"},     {inf, false, "null"},
             {-inf, false, "null"},      {std::nan(""), false, "null"}, {0.1, true, "0.1"},
             {1e12, true, "1000000000000.0"}, {1e13, true, "1e13"},     {0.000001, true, "0.000001"},
             {1e-7, true, "1e-7"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.single ? Mirn::json::format_f32(static_cast<float>(c.value), FloatNotation::Ryu)
                           : Mirn::json::format_f64(c.value, FloatNotation::Ryu),
                  c.text);
        // What is written reads back to the same value.
        if (std::isfinite(c.value) && !c.single) {
            // Only doubles are read back, since the digits of a single are the shortest for a
            // float and need not give the same double. strtod needs a terminated string, hence the
            // copy of the view.
            EXPECT_EQ(std::strtod(std::string(c.text).c_str(), nullptr), c.value);
        }
    }
    // The writer of a record takes the notation.
    EXPECT_EQ(Mirn::records::to_json_text(std::vector<double>{1e16, 1.0}, FloatNotation::Ryu), "[1e16,1.0]");
    // Without the argument the other notation applies, the one that writes the plus sign in the
    // exponent.
    EXPECT_EQ(Mirn::records::to_json_text(std::vector<double>{1e16, 1.0}), "[1e+16,1.0]");
}

}  // namespace
