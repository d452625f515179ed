// The Shadertoy reply records read from their text as it streams in: whole, a byte at a time and
// in uneven pieces, so that every token also meets the end of a piece. Expected places are found
// in the case's own text (the byte a human would point at), not taken from the reader.

#include "mirn_rs/shadertoy/shadertoy_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text_pieces.h"

namespace mirn_rs::shadertoy {
namespace {

using Pieces = Mirn::TestUtil::TextPieces;

// The first size exceeds the longest text here, about 500,000 bytes, so that text arrives in one
// piece. The other sets are used over and over until the text ends.
const std::vector<std::vector<size_t>> kPieceSizes = {{1 << 20}, {1}, {3, 1, 7, 2}};

// One input with a sampler, one output; keys of no field at every level, with nested values.
std::string input_json(const std::string& vflip = "\"true\"", const std::string& channel = "0") {
    // Both arguments are pasted in as raw JSON, so a string needs its own quotes: "\"true\"" gives
    // a text and "true" a boolean.
    return R"({"id":17,"src":"/media/a/t.png","ctype":"texture","channel":)" + channel +
           R"(,"published":1,"sampler":{"filter":"mipmap","wrap":"repeat","vflip":)" + vflip +
           R"(,"srgb":"false","internal":"byte","extra":[{"deep":[[1],{"x":null}]}]}})";
}

std::string reply_json(const std::string& input, const std::string& output = R"({"id":37,"channel":0})") {
    return R"({"Shader":{"ver":"0.1","info":{"id":"3t2czh","tags":["a","b"],"nested":{"k":[1,2,{"z":true}]}},)"
           R"("renderpass":[{"inputs":[)" +
           input + R"(],"outputs":[)" + output +
           R"(],"code":"void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }","name":"Image",)"
           R"("type":"image"},{"inputs":[],"outputs":[],"code":"// second","type":"buffer"}]}})";
}

// The reader's answer for each way of cutting the text; all must agree.
std::string read_error(const std::string& text, std::optional<ShadertoyResponse>* out = nullptr) {
    std::string first;
    for (size_t k = 0; k < kPieceSizes.size(); ++k) {
        Pieces body(text, kPieceSizes[k]);
        std::string error;
        std::optional<ShadertoyResponse> reply = parse_response(body, error);
        // A reply and an error text exclude each other: an empty text has to mean that a reply was
        // returned.
        EXPECT_EQ(reply.has_value(), error.empty()) << error;
        if (k == 0) {
            first = error;
            // Only the reply from the uncut text is handed out. The other cuts are compared by
            // their error text.
            if (out) *out = std::move(reply);
        } else {
            EXPECT_EQ(error, first) << "pieces of set " << k;
        }
    }
    return first;
}

// " at line 1 column C" for the byte at `offset` of a one-line text.
std::string at_column(size_t offset) { return " at line 1 column " + std::to_string(offset + 1); }

// The second pass is checked as well, because a skipped value that ended too early or too late
// would shift what follows it.
TEST(ShadertoyRecords, AWholeReplyReadsWithUnknownKeysSkippedAtEveryLevel) {
    std::optional<ShadertoyResponse> reply;
    ASSERT_EQ(read_error(reply_json(input_json()), &reply), "");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->shader.renderpass.size(), 2u);
    const RenderPass& pass = reply->shader.renderpass[0];
    EXPECT_EQ(pass.code, "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }");
    EXPECT_EQ(pass.type, "image");
    ASSERT_EQ(pass.inputs.size(), 1u);
    EXPECT_EQ(pass.inputs[0].id, 17);
    EXPECT_EQ(pass.inputs[0].src, "/media/a/t.png");
    EXPECT_EQ(pass.inputs[0].ctype, "texture");
    EXPECT_EQ(pass.inputs[0].channel, 0);
    EXPECT_EQ(pass.inputs[0].sampler.filter, "mipmap");
    EXPECT_EQ(pass.inputs[0].sampler.vflip, "true");  // the word as a text, held as text
    EXPECT_EQ(pass.inputs[0].sampler.internal, "byte");
    ASSERT_EQ(pass.outputs.size(), 1u);
    EXPECT_EQ(pass.outputs[0].id, 37);
    EXPECT_EQ(reply->shader.renderpass[1].code, "// second");
    EXPECT_EQ(reply->shader.renderpass[1].type, "buffer");
}

TEST(ShadertoyRecords, RefusedRepliesWithTheirTextsAndPlaces) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // empty: reads
    };
    std::vector<Case> cases;
    {
        // The name also occurs as a nested key and as a value, and neither may count as the field.
        // A missing field is reported at the closing brace, where it is certain that the key will
        // not come.
        const std::string t = R"({"info":{"x":[1,2,{"Shader":null}]},"other":"Shader"})";
        cases.push_back({"no Shader", t, "missing field `Shader`" + at_column(t.size() - 1)});
    }
    {
        const std::string t = R"({"shader":{"renderpass":[]}})";
        cases.push_back({"only shader in lower case", t, "missing field `Shader`" + at_column(t.size() - 1)});
    }
    {
        const std::string input = R"({"id":1,"ctype":"texture","sampler":{"filter":"","wrap":"","vflip":"","srgb":"","internal":""}})";
        const std::string t = reply_json(input);
        // Both fields are absent, and the first in the record's order is the one named. The place
        // is the brace that closes this input, not the end of the reply.
        cases.push_back({"an input without src and channel", t,
                         "missing field `src`" + at_column(t.find(input) + input.size() - 1)});
    }
    {
        const std::string t = reply_json(input_json("true"));
        // The key with its quotes and the colon take 8 characters, so the place is the first
        // letter of true.
        cases.push_back({"vflip true", t,
                         "invalid type: boolean `true`, expected a string" + at_column(t.find("\"vflip\":true") + 8)});
    }
    // The two ends of the 32-bit range must read. The two cases after them go one step beyond each
    // end.
    for (const char* channel : {"2147483647", "-2147483648"}) {
        cases.push_back({"a channel at the ends of i32", reply_json(input_json("\"true\"", channel)), ""});
    }
    {
        const std::string t = reply_json(input_json("\"true\"", "2147483648"));
        cases.push_back({"a channel of 2^31", t,
                         "invalid value: integer `2147483648`, expected i32" + at_column(t.find("2147483648"))});
    }
    {
        const std::string t = reply_json(input_json("\"true\"", "-2147483649"));
        cases.push_back({"a channel of -2^31 - 1", t,
                         "invalid value: integer `-2147483649`, expected i32" + at_column(t.find("-2147483649"))});
    }
    {
        const std::string t = reply_json(input_json("\"true\"", "1.0"));
        // The comma in the search text tells the channel from the 1.0 in the shader's code.
        cases.push_back({"a channel of 1.0", t,
                         "invalid type: floating point `1.0`, expected i32" + at_column(t.find("1.0,"))});
    }
    {
        const std::string t = reply_json(input_json("\"true\"", "\"3\""));
        cases.push_back({"a channel of \"3\"", t,
                         "invalid type: string \"3\", expected i32" + at_column(t.find("\"3\""))});
    }
    cases.push_back({"an output as [3,0]", reply_json(input_json(), "[3,0]"), ""});
    {
        const std::string t = reply_json(input_json(), "[3]");
        // A record may also be written as an array of its fields in order. Too few elements are
        // noticed at the closing bracket, which is 2 bytes into "[3]".
        cases.push_back({"an output as [3]", t,
                         "invalid length 1, expected struct Output with 2 elements" + at_column(t.find("[3]") + 2)});
    }
    {
        const std::string t = reply_json(input_json(), "[3,0,1]");
        // The surplus element is reported where it starts, at byte 5 of "[3,0,1]". In the next
        // case the bracket stands at that byte, and the fault is the comma before it.
        cases.push_back({"an output as [3,0,1]", t, "trailing characters" + at_column(t.find("[3,0,1]") + 5)});
    }
    {
        const std::string t = reply_json(input_json(), "[3,0,]");
        cases.push_back({"an output as [3,0,]", t, "trailing comma" + at_column(t.find("[3,0,]") + 5)});
    }
    {
        const std::string t = R"({"Shader":[]})";
        // An empty array is read as the array form with no elements, so the fault is its length
        // and not a missing field.
        cases.push_back({"[] as the shader", t,
                         "invalid length 0, expected struct ShadertoyShader with 1 element" + at_column(t.find(']'))});
    }
    {
        const std::string t = R"({"Shader":{"renderpass":[]},"Shader":{"renderpass":[]}})";
        // The search runs from the end, because the place is the start of the second key. Equal
        // values do not excuse the repetition.
        cases.push_back({"a repeated key, both values equal", t,
                         "duplicate field `Shader`" + at_column(t.rfind("\"Shader\""))});
    }
    {
        const std::string t = reply_json(input_json()) + " \r\n\t x";
        cases.push_back({"characters after the reply", t, "trailing characters at line 2 column 3"});
    }
    {
        const std::string t = R"({"Shader":{"renderpass":[]},})";
        cases.push_back({"a comma before the reply's end", t, "trailing comma" + at_column(t.size() - 1)});
    }
    {
        const std::string t = R"({"Shader":{"renderpass":{}}})";
        cases.push_back({"a map for a list", t, "invalid type: map, expected a sequence" + at_column(t.find("{}"))});
    }
    {
        const std::string t = R"({"Shader":"x"})";
        cases.push_back({"a string for a record", t,
                         "invalid type: string \"x\", expected struct ShadertoyShader" + at_column(t.find("\"x\""))});
    }
    {
        const std::string t = "\n  " + std::string(R"({"Shader":{"renderpass":[{"inputs":[],"outputs":[],"code":7}]}})");
        cases.push_back({"a number for the code, on the second line", t,
                         "invalid type: integer `7`, expected a string at line 2 column " +
                             std::to_string(t.find('7'))});  // line 2 starts at byte 1
    }
    cases.push_back({"an empty render pass list reads", R"({"Shader":{"renderpass":[]}})", ""});
    cases.push_back({"the array form of every record",
                     R"([[[[[[1,"s","c",2,["f","w","v","s","i"]]],[[3,4]],"code","image"]]]])", ""});
    {
        const std::string t = R"({"Shader":{"renderpass":[{"code":"a)";
        // The end of the text is placed one past its last byte, so the offset is the full size.
        cases.push_back({"the end inside a string", t, "EOF while parsing a string" + at_column(t.size())});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_error(c.text), c.error);
    }
}

TEST(ShadertoyRecords, TheArrayFormFillsTheFieldsInOrder) {
    std::optional<ShadertoyResponse> reply;
    // From the outside in, the brackets are the reply, the shader, the list of passes, one pass,
    // its inputs and one input. A pass holds inputs, outputs, code and type. An input holds id,
    // src, ctype, channel and a sampler of five texts.
    ASSERT_EQ(read_error(R"([[[[[[1,"s","c",2,["f","w","v","s","i"]]],[[3,4]],"code","image"]]]])", &reply), "");
    ASSERT_TRUE(reply);
    const RenderPass& pass = reply->shader.renderpass.at(0);
    EXPECT_EQ(pass.code, "code");
    EXPECT_EQ(pass.inputs.at(0).channel, 2);
    EXPECT_EQ(pass.inputs.at(0).sampler.internal, "i");
    EXPECT_EQ(pass.outputs.at(0).id, 3);
    EXPECT_EQ(pass.outputs.at(0).channel, 4);
}

TEST(ShadertoyRecords, DeepNestingIsRefusedWithoutRecursion) {
    // 100,000 arrays as the value of a key of no field: the tokenizer counts, nothing recurses.
    const std::string t = "{\"x\":" + std::string(100000, '[');
    // The enclosing object is the first open container, so the 256th bracket opens the 257th. It
    // lies 255 bytes after the first bracket, which is at offset 5, so the column is 261.
    std::string expected = "nesting deeper than 256" + at_column(t.find('[') + 255);
    EXPECT_EQ(read_error(t), expected);
    // Objects, each the value of the one before: the 257th open container is refused.
    std::string objects = "{\"x\":";
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    // Every opening takes 5 bytes, so the 257th brace is at offset 256 * 5 = 1280, written here as
    // the outer object's 5 bytes and 255 inner ones.
    EXPECT_EQ(read_error(objects), "nesting deeper than 256" + at_column(5 + 255 * 5));
}

TEST(ShadertoyRecords, AFailingStreamGivesItsOwnTextWithoutAPlace) {
    const std::string text = reply_json(input_json());
    // The third argument is the fault the stream reports once its 100 bytes are used up.
    Pieces body(text.substr(0, 100), {7}, "Io Error: connection reset by peer");
    std::string error;
    EXPECT_FALSE(parse_response(body, error));
    EXPECT_EQ(error, "Io Error: connection reset by peer");
    // A stream that merely ends early is the reader's own end-of-input fault, with its place.
    Pieces cut(text.substr(0, 100), {7});
    // `error` still holds the text of the failure above, so this also shows that a new fault
    // replaces the old one.
    EXPECT_FALSE(parse_response(cut, error));
    EXPECT_EQ(error.rfind("EOF while parsing", 0), 0u) << error;
    // 100 bytes on a single line put the end at column 101.
    EXPECT_NE(error.find(" at line 1 column 101"), std::string::npos) << error;
}

TEST(ShadertoyRecords, AReplyThatReadsLeavesTheStreamReadToItsEnd) {
    const std::string text = reply_json(input_json()) + "\n\n   \n";
    Pieces body(text, {5});
    std::string error;
    ASSERT_TRUE(parse_response(body, error)) << error;
    // The reader has to go on past the closing brace to know that only white space follows, so all
    // of the trailing blanks and line feeds are consumed as well.
    EXPECT_EQ(body.consumed(), text.size());
}

}  // namespace
}  // namespace mirn_rs::shadertoy
