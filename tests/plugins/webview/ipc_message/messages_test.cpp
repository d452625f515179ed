// The web view's messages in their JSON form: commands as the plug-in may write them (bare and
// object variants, records as objects or arrays, unknown members, integer and float rules,
// the nesting limit, the faults' texts with their places) and replies as the child writes them
// (compact, members in order, escapes, Ryu's number layout). Expected texts are written out by
// hand from the message rules; nlohmann's parser reads every reply the child writes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "plugins/webview/ipc_message/messages.h"

namespace Mirn::Webview {
namespace {

// Expected value for both the object and the array form of Setup; the array form gives its values
// in this same order.
const Setup kSetup{"img_a", "img_b", "lock_a", "lock_b", "counter", 800, 600};

// Each text is read on its own and must give either exactly the expected command or no command and
// exactly the expected error, place included. Columns count from 1.
TEST(WebviewCommands, ReadInEveryForm) {
    struct Case {
        std::string text;
        std::optional<WebviewCommand> command;  // absent: refused with `error`
        // Stays empty for accepted texts, which makes the comparison below also check that a
        // successful read reports no error.
        std::string error = "";
    };
    // Written with spaces after colons and commas, unlike the compact array form below, so
    // whitespace between tokens is covered too.
    const std::string setupObject =
        R"({"Setup": {"image_a": "img_a", "image_b": "img_b", "image_lock_a": "lock_a", "image_lock_b": "lock_b",)"
        R"( "image_update_counter": "counter", "width": 800, "height": 600}})";
    // The column points at what gave the fault away. In {"Quit":0} the 0 is the ninth character.
    // For a missing element or field it is the closing bracket or brace, as only there is the
    // record known to be short: column 58 for the six-element Setup, 24 for the one with image_a
    // alone. For a duplicate field it is the second key. The i32 cases sit on the edges of the
    // range: 2147483648 is one too many, -2147483648 still fits. An integer is accepted where a
    // float is expected, as the -2 in pos shows.
    for (const Case& c : std::initializer_list<Case>{
             {"\"Heartbeat\"", WebviewCommand{Heartbeat{}}},
             {R"({"Heartbeat": null})", WebviewCommand{Heartbeat{}}},
             {"\"Quit\"", WebviewCommand{Quit{}}},
             {R"({"Quit":null})", WebviewCommand{Quit{}}},
             {R"({"Quit":0})", std::nullopt, "invalid type: integer `0`, expected unit at line 1 column 9"},
             {"\"Focused\"", std::nullopt, "invalid type: unit variant, expected newtype variant at line 1 column 1"},
             {R"({"Focused":true})", WebviewCommand{Focused{true}}},
             {R"({"Focused":false})", WebviewCommand{Focused{false}}},
             {setupObject, WebviewCommand{kSetup}},
             {R"({"Setup":["img_a","img_b","lock_a","lock_b","counter",800,600]})", WebviewCommand{kSetup}},
             {R"({"Setup":["img_a","img_b","lock_a","lock_b","counter",800]})", std::nullopt,
              "invalid length 6, expected struct Setup with 7 elements at line 1 column 58"},
             // An unknown member is read and dropped, whatever it holds.
             {R"({"Setup": {"scale": {"x": [1.5, null]}, "width": 800, "height": 600, "image_a": "img_a",)"
              R"( "image_b": "img_b", "image_lock_a": "lock_a", "image_lock_b": "lock_b", "image_update_counter": "counter"}})",
              WebviewCommand{kSetup}},
             {R"({"Setup":["a","b","c","d","e",1.5,600]})", std::nullopt,
              "invalid type: floating point `1.5`, expected i32 at line 1 column 31"},
             {R"({"Setup":["a","b","c","d","e",2147483648,600]})", std::nullopt,
              "invalid value: integer `2147483648`, expected i32 at line 1 column 31"},
             {R"({"Setup":["a","b","c","d","e",-2147483648,600]})",
              WebviewCommand{Webview::Setup{"a", "b", "c", "d", "e", std::numeric_limits<int32_t>::min(), 600}}},
             {R"({"Setup":{"image_a":"a"}})", std::nullopt, "missing field `image_b` at line 1 column 24"},
             {R"({"MouseState":{"x":-3,"y":12}})", WebviewCommand{MouseState{-3, 12}}},
             {R"({"MouseState":{"x":1,"x":2,"y":3}})", std::nullopt, "duplicate field `x` at line 1 column 22"},
             {R"({"Navigate":{"address":"https://example.com/\u00e9"}})", WebviewCommand{Navigate{"https://example.com/\xc3\xa9"}}},
             {R"({"Events":{"events":[]}})", WebviewCommand{Events{}}},
             {R"({"Events":{"events":[{"ScrollEvent":{"x":0,"y":-2}},"ShutdownEvent",{"CharEvent":{"c":128512}}]}})",
              WebviewCommand{Events{{ScrollEvent{0, -2}, ShutdownEvent{}, CharEvent{128512}}}}},
             {R"({"Events":{"events":[{"CharEvent":{"c":-1}}]}})", std::nullopt,
              "invalid value: integer `-1`, expected u32 at line 1 column 40"},
             {R"({"Events":{"events":[{"KeyEvent":{"key":65,"scancode":38,"actions":1,"mods":1}},)"
              R"({"MouseButtonEvent":[0,1,0]},{"TouchInputEvent":{"touch_id":3,"action":"Move","pos":[1.5,-2]}},)"
              R"({"FramebufferResizeEvent":{"framebuffer_size":[640,480]}},{"WindowFocusEvent":{"is_focused":true}}]}})",
              WebviewCommand{Events{{KeyEvent{65, 38, 1, 1}, MouseButtonEvent{0, 1, 0},
                                     TouchInputEvent{3, Move{}, {1.5f, -2.0f}}, FramebufferResizeEvent{{640, 480}},
                                     WindowFocusEvent{true}}}}},
             {R"({"Events":{"events":[{"TouchInputEvent":{"touch_id":3,"action":"Hold","pos":[0,0]}}]}})", std::nullopt,
              "unknown variant `Hold`, expected one of `Press`, `Move`, `Release` at line 1 column 64"},
             {R"({"Heartbeat":null,"Quit":null})", std::nullopt,
              "invalid length 2, expected enum WebviewCommand as a map of one member at line 1 column 19"},
             {"\"Jump\"", std::nullopt,
              "unknown variant `Jump`, expected one of `Setup`, `MouseState`, `Events`, `Navigate`, `NavigateBack`, "
              "`NavigateForward`, `Refresh`, `RefreshWithoutCache`, `Heartbeat`, `Quit`, `ZoomIn`, `ZoomOut`, "
              "`ZoomReset`, `Focused` at line 1 column 1"},
             {"", std::nullopt, "EOF while parsing a value at line 1 column 1"},
             {"\"Quit\" \"Quit\"", std::nullopt, "trailing characters at line 1 column 8"},
             {"\"Quit\"\n\t ", WebviewCommand{Quit{}}},
             {"\"Qu\x01it\"", std::nullopt, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
         }) {
        SCOPED_TRACE(c.text);
        // Declared inside the loop so that no text from an earlier refusal can reach the next
        // case.
        std::string error;
        const std::optional<WebviewCommand> read = read_command(c.text, &error);
        EXPECT_EQ(read, c.command);
        EXPECT_EQ(error, c.error);
    }
}

// Setup as its record, with one more member nested `extra` levels below the record's object.
std::string setup_with_nested_member(int extra) {
    // All seven fields of Setup are present and valid, which leaves the depth of the extra member
    // as the only possible fault. The text before the first bracket is 131 characters long, a
    // number the column check below relies on, so a change to these literals must be carried over
    // there. With extra at 0 the member would have no value and the text would not be JSON.
    return R"({"Setup":{"image_a":"a","image_b":"b","image_lock_a":"c","image_lock_b":"d","image_update_counter":"e",)"
           R"("width":1,"height":1,"deep":)" +
           std::string(static_cast<size_t>(extra), '[') + std::string(static_cast<size_t>(extra), ']') + "}}";
}

TEST(WebviewCommands, NestingStopsAt127Levels) {
    // The command's object and the record's are two levels: 125 arrays make 127.
    std::string error;
    // The nested arrays belong to a member Setup does not know, so this also shows that the depth
    // limit counts inside values that are dropped.
    EXPECT_TRUE(read_command(setup_with_nested_member(125), &error)) << error;
    EXPECT_FALSE(read_command(setup_with_nested_member(126), &error));
    // 2 + 126 makes 128 levels, and the fault is placed at the bracket that opens the 128th: the
    // 126th bracket after 131 characters, column 257.
    EXPECT_EQ(error, "nesting deeper than 127 at line 1 column " + std::to_string(131 + 126));
    // The same in the plain array form of an event list.
    const std::string events = "{\"Events\":{\"events\":" + std::string(125, '[') + std::string(125, ']') + "}}";
    EXPECT_FALSE(read_command(events, &error));  // 127 levels, but events are no arrays
    // With position 0, rfind tests only whether the text starts this way; the rest of the message
    // is left open. A nesting error here would mean the limit was applied one level too early.
    EXPECT_EQ(error.rfind("invalid type: sequence", 0), 0u) << error;
}

// Whatever write_command produces must be read by read_command as an equal command. The 0.1f has
// no exact binary form, so its text must carry enough digits to give the same float again.
TEST(WebviewCommands, WrittenAndReadBack) {
    for (const WebviewCommand& command : std::initializer_list<WebviewCommand>{
             kSetup, MouseState{5, -6}, Navigate{"about:blank"}, NavigateBack{}, ZoomReset{}, Focused{true},
             Events{{KeyEvent{257, 28, 2, 0x11}, ScrollEvent{0.25, -1.5}, TouchInputEvent{1, Release{}, {0.1f, 2.5f}},
                     WindowPosEvent{{-10, 20}}, WindowResizeEvent{{1, 2}}, ShutdownEvent{}}}}) {
        const std::string text = write_command(command);
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_EQ(read_command(text, &error), command) << error;
    }
    // The exact texts are checked separately because the round trip cannot tell forms apart:
    // {"Heartbeat":null} would read back just as well as the bare string.
    EXPECT_EQ(write_command(Heartbeat{}), "\"Heartbeat\"");
    EXPECT_EQ(write_command(MouseState{5, -6}), R"({"MouseState":{"x":5,"y":-6}})");
    // A whole number in a float field keeps its .0, while 1e16 is written with an exponent and no
    // fraction.
    EXPECT_EQ(write_command(Events{{ScrollEvent{0, 1e16}}}), R"({"Events":{"events":[{"ScrollEvent":{"x":0.0,"y":1e16}}]}})");
    EXPECT_EQ(command_name(kSetup), "Setup");
    EXPECT_EQ(command_name(ZoomOut{}), "ZoomOut");
}

// Each reply is compared with its exact text, then checked by a second parser, then read back, so
// an error shared by write_reply and read_reply would still show.
TEST(WebviewReplies, WrittenCompactInFieldOrder) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        WebviewReply reply;
        std::string text;
    };
    for (const Case& c : std::initializer_list<Case>{
             {CurrentScale{1.0}, R"({"CurrentScale":1.0})"},
             {CurrentScale{1.25}, R"({"CurrentScale":1.25})"},
             {CurrentScale{1.44}, R"({"CurrentScale":1.44})"},
             {CurrentScale{1e16}, R"({"CurrentScale":1e16})"},
             {CurrentScale{0.00001}, R"({"CurrentScale":0.00001})"},
             {CurrentScale{1.5e-7}, R"({"CurrentScale":1.5e-7})"},
             {CurrentScale{inf}, R"({"CurrentScale":null})"},
             {CurrentScale{std::numeric_limits<double>::quiet_NaN()}, R"({"CurrentScale":null})"},
             {SetMouseCursor{3}, R"({"SetMouseCursor":3})"},
             {SetMouseCursor{-1}, R"({"SetMouseCursor":-1})"},
             {Log{3, "say \"hi\"\tnow\x01 \\ \x7f \xc3\xa9", "https://a/b.js", 42},
              "{\"Log\":{\"level\":3,\"message\":\"say \\\"hi\\\"\\tnow\\u0001 \\\\ \x7f \xc3\xa9\","
              "\"source\":\"https://a/b.js\",\"line\":42}}"},
             {Log{0, "\b\f\n\r\x1f", "", -1}, R"({"Log":{"level":0,"message":"\b\f\n\r\u001f","source":"","line":-1}})"},
             {PageState{PageOverMemoryLimit{}, "http://a/b?c=\"d\""},
              R"({"PageState":{"condition":"PageOverMemoryLimit","address":"http://a/b?c=\"d\""}})"},
             {PageState{PageShown{}, ""}, R"({"PageState":{"condition":"PageShown","address":""}})"},
             {PageRequest{BeforeUnloadDialog{}, "http://127.0.0.1:8080", 0},
              R"({"PageRequest":{"kind":"BeforeUnloadDialog","origin":"http://127.0.0.1:8080","repeats":0}})"},
             {PageRequest{PrintDialog{}, "file:", 4294967295u},
              R"({"PageRequest":{"kind":"PrintDialog","origin":"file:","repeats":4294967295}})"},
             {HeartbeatAnswer{}, R"("HeartbeatAnswer")"},
         }) {
        SCOPED_TRACE(c.text);
        const std::string text = write_reply(c.reply);
        EXPECT_EQ(text, c.text);
        // Replies are separated by line feeds, so a raw one inside a reply would cut it in two;
        // the Log case with \n in its message tests this.
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_TRUE(nlohmann::json::accept(text));
        // The holds_alternative test must come first, since std::get throws when the variant holds
        // another type.
        if (std::holds_alternative<CurrentScale>(c.reply) && !std::isfinite(std::get<CurrentScale>(c.reply).value)) {
            continue;  // null does not read back as a number
        }
        std::string error;
        const std::optional<WebviewReply> back = read_reply(text, &error);
        // An ASSERT, because the next line dereferences the optional; a failure here leaves the
        // test, and the cases after it do not run.
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(*back, c.reply);
    }
}

}  // namespace
}  // namespace Mirn::Webview
