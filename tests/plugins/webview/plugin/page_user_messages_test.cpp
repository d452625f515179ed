// Named user messages in the layout client's form: which page texts are messages for the plug-ins
// (and what they carry), and the text the pages get for a plug-in's message, read back as JSON.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "plugins/webview/plugin/page_user_messages.h"

namespace Mirn::Webview {
namespace {

TEST(WebviewPageUserMessages, APagesTextIsAMessageOnlyWithItsTypeAndName) {
    struct Case {
        const char* text;
        std::optional<std::string> name;
        const char* data;  // its JSON, null: none
    };
    for (const Case& c : std::initializer_list<Case>{
             {R"({"type":"UserMessage","data":{"name":"a","payload":{"x":[1,2]}}})", "a", R"({"x":[1,2]})"},
             {R"({"type":"UserMessage","data":{"name":"a","payload":null}})", "a", "null"},
             {R"({"type":"UserMessage","data":{"name":"a"}})", "a", nullptr},
             {R"({"data":{"name":"a","payload":1},"type":"UserMessage"})", "a", "1"},
             {R"({"videos":[{"name":"v"}]})", std::nullopt, nullptr},
             {R"({"type":"UserMessage","data":{"payload":1}})", std::nullopt, nullptr},
             {R"({"type":"UserMessage","data":{"name":3,"payload":1}})", std::nullopt, nullptr},
             {R"({"type":"UserMessage","data":"a"})", std::nullopt, nullptr},
             {R"({"type":"Other","data":{"name":"a"}})", std::nullopt, nullptr},
             {R"([1,2])", std::nullopt, nullptr},
             {R"({"type":"UserMessage","data":{"name":"a")", std::nullopt, nullptr}}) {
        SCOPED_TRACE(c.text);
        const std::optional<Sdk::WebviewUserMessage> message = user_message_of_page_text(c.text);
        ASSERT_EQ(message.has_value(), c.name.has_value());
        if (!message) continue;
        EXPECT_EQ(message->name, *c.name);
        ASSERT_EQ(message->data.has_value(), c.data != nullptr);
        if (c.data != nullptr) { EXPECT_EQ(*message->data, nlohmann::json::parse(c.data)); }
    }
}

TEST(WebviewPageUserMessages, APluginsMessageReachesThePagesAsItWasWritten) {
    struct Case {
        Sdk::WebviewMessageRecord record;
        const char* payload;  // as the page reads it
    };
    for (const Case& c : std::initializer_list<Case>{
             {{"state", R"({"speed":12.5,"list":["a\"b",null]})"}, R"({"speed":12.5,"list":["a\"b",null]})"},
             {{"name \"quoted\"", ""}, "null"},
             {{"n", "42"}, "42"},
             // Not one JSON value: nothing of it reaches the pages' text.
             {{"n", R"(1}, "extra": {"x": 2)"}, "null"},
             {{"n", "{\"a\":"}, "null"},
             {{"n", "\"\xFF\""}, "null"}}) {
        SCOPED_TRACE(c.record.name + " " + c.record.json);
        const nlohmann::json page = nlohmann::json::parse(page_text_of_user_message(c.record), nullptr, false);
        ASSERT_TRUE(page.is_object());
        EXPECT_EQ(page.size(), 2u);
        EXPECT_EQ(page["type"], "UserMessage");
        EXPECT_EQ(page["data"], (nlohmann::json{{"name", c.record.name}, {"payload", nlohmann::json::parse(c.payload)}}));
    }
}

}  // namespace
}  // namespace Mirn::Webview
