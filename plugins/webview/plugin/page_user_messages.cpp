/*
 * Translates between the pages' JSON text and the plug-ins' message structs, one function per
 * direction. Reading checks the envelope from the outside in and gives up at the first part that
 * does not fit. Writing joins strings, so each piece put between the fixed parts has to be valid
 * JSON by itself.
 */
#include "plugins/webview/plugin/page_user_messages.h"

#include <nlohmann/json.hpp>

#include "plugin_sdk/log.h"

namespace Mirn::Webview {

std::optional<Sdk::WebviewUserMessage> user_message_of_page_text(std::string_view text) {
    // With exceptions off, a parse error gives a discarded value, which is no object and fails the
    // next test.
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object() || message.value("type", "") != "UserMessage") return std::nullopt;
    const auto data = message.find("data");
    if (data == message.end() || !data->is_object()) return std::nullopt;
    const auto name = data->find("name");
    if (name == data->end() || !name->is_string()) return std::nullopt;
    Sdk::WebviewUserMessage out{name->get<std::string>(), std::nullopt};
    if (const auto payload = data->find("payload"); payload != data->end()) out.data = std::move(*payload);
    return out;
}

std::string page_text_of_user_message(const Sdk::WebviewMessageRecord& message) {
    std::string text = R"({"type":"UserMessage","data":{"name":)";
    // The replace handler writes U+FFFD for invalid UTF-8 in the name; the default one would
    // throw.
    text += nlohmann::json(message.name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += R"(,"payload":)";
    if (message.json.empty()) {
        text += "null";
    } else if (nlohmann::json::accept(message.json)) {
        text += message.json;
    } else {
        MIRN_SDK_WARN("webview", "Web view message \"%s\" carries data that is not JSON; the pages get null",
                      message.name.c_str());
        text += "null";
    }
    text += "}}";
    return text;
}

}  // namespace Mirn::Webview
