/*
 * Maps the message types to their JSON form and builds the read and write functions on that map.
 * Each Description gives a type's name and its fields with their JSON names, and each EnumName
 * names a variant whose alternatives are described types. The functions at the end hand a whole
 * variant to the record codec, which works from these tables. Both ends of the link depend on the
 * names and the field order, so changing either changes the protocol.
 */
#include "plugins/webview/ipc_message/messages.h"

#include "codec/record.h"

namespace Mirn::records {

using namespace Mirn::Webview;

// For types without members. #T makes the type's own name the JSON name, so renaming such a struct
// also renames its message. With no fields, the message is the bare name, such as "Heartbeat".
#define MIRN_WEBVIEW_BARE(T)                                  \
    template <>                                               \
    struct Description<T> {                                   \
        static constexpr std::string_view name = #T;          \
        static constexpr auto fields = std::tuple{};          \
    };
// For types that wrap one value. The newtype flag marks that the value stands without an object
// around it: Focused with true is {"Focused": true}, and neither "value" nor "0" shows up in the
// text.
#define MIRN_WEBVIEW_NEWTYPE(T)                               \
    template <>                                               \
    struct Description<T> {                                   \
        static constexpr std::string_view name = #T;          \
        static constexpr bool newtype = true;                 \
        static constexpr auto fields = std::tuple{field("0", &T::value)}; \
    };

template <>
struct Description<Setup> {
    using T = Setup;
    static constexpr std::string_view name = "Setup";
    // The order here is also the order of the values when the record comes as an array: width is
    // the sixth and height the seventh, and a field inserted earlier would shift both.
    static constexpr auto fields =
        std::tuple{field("image_a", &T::image_a),           field("image_b", &T::image_b),
                   field("image_lock_a", &T::image_lock_a), field("image_lock_b", &T::image_lock_b),
                   field("image_update_counter", &T::image_update_counter), field("width", &T::width),
                   field("height", &T::height)};
};
// Two accepted forms of the same message: {"MouseState": {"x": 12, "y": 40}} and {"MouseState":
// [12, 40]}.
template <>
struct Description<MouseState> {
    static constexpr std::string_view name = "MouseState";
    static constexpr auto fields = std::tuple{field("x", &MouseState::x), field("y", &MouseState::y)};
};
template <>
struct Description<KeyEvent> {
    using T = KeyEvent;
    static constexpr std::string_view name = "KeyEvent";
    static constexpr auto fields = std::tuple{field("key", &T::key), field("scancode", &T::scancode),
                                              field("actions", &T::actions), field("mods", &T::mods)};
};
template <>
struct Description<MouseButtonEvent> {
    using T = MouseButtonEvent;
    static constexpr std::string_view name = "MouseButtonEvent";
    static constexpr auto fields = std::tuple{field("key", &T::key), field("actions", &T::actions), field("mods", &T::mods)};
};
template <>
struct Description<ScrollEvent> {
    static constexpr std::string_view name = "ScrollEvent";
    static constexpr auto fields = std::tuple{field("x", &ScrollEvent::x), field("y", &ScrollEvent::y)};
};
template <>
struct Description<CharEvent> {
    static constexpr std::string_view name = "CharEvent";
    static constexpr auto fields = std::tuple{field("c", &CharEvent::c)};
};
template <>
struct Description<FramebufferResizeEvent> {
    static constexpr std::string_view name = "FramebufferResizeEvent";
    static constexpr auto fields = std::tuple{field("framebuffer_size", &FramebufferResizeEvent::framebuffer_size)};
};
template <>
struct Description<WindowResizeEvent> {
    static constexpr std::string_view name = "WindowResizeEvent";
    static constexpr auto fields = std::tuple{field("window_size", &WindowResizeEvent::window_size)};
};
template <>
struct Description<WindowPosEvent> {
    static constexpr std::string_view name = "WindowPosEvent";
    static constexpr auto fields = std::tuple{field("window_position", &WindowPosEvent::window_position)};
};
template <>
struct Description<WindowFocusEvent> {
    static constexpr std::string_view name = "WindowFocusEvent";
    static constexpr auto fields = std::tuple{field("is_focused", &WindowFocusEvent::is_focused)};
};
// The three alternatives of TouchAction; being bare, they stand as a name alone, so a touch holds
// "action": "Press".
MIRN_WEBVIEW_BARE(Press)
MIRN_WEBVIEW_BARE(Move)
MIRN_WEBVIEW_BARE(Release)
template <>
struct Description<TouchInputEvent> {
    using T = TouchInputEvent;
    static constexpr std::string_view name = "TouchInputEvent";
    static constexpr auto fields = std::tuple{field("touch_id", &T::touch_id), field("action", &T::action), field("pos", &T::pos)};
};
MIRN_WEBVIEW_BARE(ShutdownEvent)
template <>
struct Description<Events> {
    static constexpr std::string_view name = "Events";
    // Each element is a WebviewEvent and so names its own type, as in {"CharEvent": {"c": 65}}.
    static constexpr auto fields = std::tuple{field("events", &Events::events)};
};
template <>
struct Description<Navigate> {
    static constexpr std::string_view name = "Navigate";
    static constexpr auto fields = std::tuple{field("address", &Navigate::address)};
};
MIRN_WEBVIEW_BARE(NavigateBack)
MIRN_WEBVIEW_BARE(NavigateForward)
MIRN_WEBVIEW_BARE(Refresh)
MIRN_WEBVIEW_BARE(RefreshWithoutCache)
MIRN_WEBVIEW_BARE(Heartbeat)
MIRN_WEBVIEW_BARE(Quit)
MIRN_WEBVIEW_BARE(ZoomIn)
MIRN_WEBVIEW_BARE(ZoomOut)
MIRN_WEBVIEW_BARE(ZoomReset)
MIRN_WEBVIEW_NEWTYPE(Focused)
template <>
struct Description<Log> {
    static constexpr std::string_view name = "Log";
    static constexpr auto fields = std::tuple{field("level", &Log::level), field("message", &Log::message),
                                              field("source", &Log::source), field("line", &Log::line)};
};
// Both wrap a number: cursor 2 is written as {"SetMouseCursor":2} and scale 1.25 as
// {"CurrentScale":1.25}.
MIRN_WEBVIEW_NEWTYPE(SetMouseCursor)
MIRN_WEBVIEW_NEWTYPE(CurrentScale)
MIRN_WEBVIEW_BARE(PageShown)
MIRN_WEBVIEW_BARE(PageCrashed)
MIRN_WEBVIEW_BARE(PageOverMemoryLimit)
MIRN_WEBVIEW_BARE(PageUnresponsive)
template <>
struct Description<PageState> {
    static constexpr std::string_view name = "PageState";
    // condition is a variant of bare types, so inside the object it is a plain string such as
    // "PageCrashed".
    static constexpr auto fields = std::tuple{field("condition", &PageState::condition), field("address", &PageState::address)};
};
MIRN_WEBVIEW_BARE(PrintDialog)
MIRN_WEBVIEW_BARE(AlertDialog)
MIRN_WEBVIEW_BARE(ConfirmDialog)
MIRN_WEBVIEW_BARE(PromptDialog)
MIRN_WEBVIEW_BARE(BeforeUnloadDialog)
MIRN_WEBVIEW_BARE(ColorChooser)
MIRN_WEBVIEW_BARE(HeartbeatAnswer)
template <>
struct Description<PageRequest> {
    static constexpr std::string_view name = "PageRequest";
    static constexpr auto fields = std::tuple{field("kind", &PageRequest::kind), field("origin", &PageRequest::origin),
                                              field("repeats", &PageRequest::repeats)};
};

#undef MIRN_WEBVIEW_BARE
#undef MIRN_WEBVIEW_NEWTYPE

// WebviewCommand and the variants below are aliases of std::variant, which carry no name of their
// own, so it is given here. The choice goes by the variant's type: two aliases with the same
// alternatives in the same order could not both be named.
template <>
struct EnumName<WebviewCommand> {
    static constexpr std::string_view name = "WebviewCommand";
};
template <>
struct EnumName<WebviewEvent> {
    static constexpr std::string_view name = "WebviewEvent";
};
template <>
struct EnumName<TouchAction> {
    static constexpr std::string_view name = "TouchAction";
};
template <>
struct EnumName<PageCondition> {
    static constexpr std::string_view name = "PageCondition";
};
template <>
struct EnumName<PageRequestKind> {
    static constexpr std::string_view name = "PageRequestKind";
};
template <>
struct EnumName<WebviewReply> {
    static constexpr std::string_view name = "WebviewReply";
};

}  // namespace Mirn::records

namespace Mirn::Webview {

std::optional<WebviewCommand> read_command(std::string_view text, std::string* error) {
    // ErrorPlace::Appended puts the line and column at the end of the reason.
    return records::from_json_text<WebviewCommand>(text, error, records::ErrorPlace::Appended, kMessageDepth);
}

std::string write_command(const WebviewCommand& command) {
    return records::to_json_text(command, json::FloatNotation::Ryu);
}

std::string write_reply(const WebviewReply& reply) {
    std::string out;
    out.reserve(128);  // a reply is short; a long console line grows it
    // The writer appends to out. The line feed that ends a reply on the link is not added here, so
    // the sender must add it.
    json::TextWriter w(out, json::FloatNotation::Ryu);
    records::write_json_text(w, reply);
    return out;
}

std::optional<WebviewReply> read_reply(std::string_view text, std::string* error) {
    return records::from_json_text<WebviewReply>(text, error, records::ErrorPlace::Appended, kMessageDepth);
}

std::string_view command_name(const WebviewCommand& command) {
    // The lambda is compiled for every alternative, so each command type needs a Description with
    // a name. remove_cvref_t strips the const reference, since the descriptions are made for the
    // plain types. The name is a string literal, so the view outlives the command.
    return std::visit([](const auto& alternative) {
        return records::Description<std::remove_cvref_t<decltype(alternative)>>::name;
    }, command);
}

}  // namespace Mirn::Webview
