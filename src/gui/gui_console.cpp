// The log console: the bounded list of log entries with repeat counts and its drawing.

#include "gui/gui_console.h"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>

#include "gui/imgui_user.h"
#include "math/color.h"
#include "mirn_resources/embedded_files.h"
#include "utils/checked_cast.h"
#include "utils/mutex.h"

namespace Mirn {

namespace gui_console_detail {
struct Entries {
    std::deque<GuiConsole::Entry> list;
    bool scrollToBottom = true;
    ImFont* font = nullptr;
};
}  // namespace gui_console_detail
using gui_console_detail::Entries;
namespace {

ImVec4 entry_colour(GuiConsole::Kind kind) {
    switch (kind) {
        case GuiConsole::Kind::warning: return im_color(color_orange());
        case GuiConsole::Kind::error: return im_color(color_red());
        case GuiConsole::Kind::message: break;
    }
    return im_color(color_white());
}

// Every entry as "time message\n", oldest first.
std::string all_text(const Entries& entries) {
    std::string text;
    for (const GuiConsole::Entry& entry : entries.list) text += entry.timestamp + " " + entry.message + "\n";
    return text;
}

void push_console_style(ImFont* font) {
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gui_scaled(4), gui_scaled(1)));
}

void pop_console_style(ImFont* font) {
    ImGui::PopStyleVar();
    if (font) ImGui::PopFont();
}

// Padding of the count column: at most the 10 digits of an int32 count.
constexpr char kSpaces[] = "          ";

// A duplicate count in orange, right-aligned to `width` characters ("%*d"; made without printf,
// which is slow in this program: the console draws up to 200 counts a frame).
void draw_count(int32_t count, int width) {
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, count).ptr;
    const int length = static_cast<int>(end - digits);
    char text[32];
    const int pad = std::clamp(width - length, 0, static_cast<int>(sizeof kSpaces) - 1);
    std::memcpy(text, kSpaces, static_cast<size_t>(pad));
    std::memcpy(text + pad, digits, static_cast<size_t>(length));
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_orange()));
    ImGui::TextUnformatted(text, text + pad + length);
    ImGui::PopStyleColor();
}

// The message of an entry in its colour; hovering shows "time message", a click copies it.
void draw_message(const GuiConsole::Entry& entry, bool operatorText = false) {
    ImGui::PushStyleColor(ImGuiCol_Text, entry_colour(entry.kind));
    if (operatorText) {
        const std::string_view text = console_message_text(entry.message);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
    } else {
        ImGui::TextUnformatted(entry.message.c_str());
    }
    ImGui::PopStyleColor();
    tooltip_if_last_item_hovered("%s %s", entry.timestamp.c_str(), entry.message.c_str());
    if (ImGui::IsItemClicked()) ImGui::SetClipboardText((entry.timestamp + " " + entry.message).c_str());
}

}  // namespace

struct GuiConsole::Impl final : LogConsoleSink {
    Mutex<Entries> entries{"GuiConsole::Impl::entries"};
    bool attached = false;

    void add(Kind kind, std::string message, std::string timestamp) {
        auto e = entries.lock();
        if (e->list.size() >= kCapacity) e->list.pop_front();
        e->list.push_back(Entry{std::move(message), std::move(timestamp), 0, kind});
        e->scrollToBottom = true;
    }

    // -- LogConsoleSink (called with the log's lock held) --
    void addInfo(const char* line, const char* time) override { add(Kind::message, line, time); }
    void addWarning(const char* line, const char* time) override { add(Kind::warning, line, time); }
    void addError(const char* line, const char* time) override { add(Kind::error, line, time); }
    void setLastRepeatCount(int32_t count) override {
        auto e = entries.lock();
        if (!e->list.empty()) e->list.back().count = count;
    }
};

GuiConsole GuiConsole::New::create() {
    GuiConsole console;
    console.impl_ = std::make_unique<Impl>();
    return console;
}

GuiConsole::GuiConsole() = default;
GuiConsole::GuiConsole(GuiConsole&&) noexcept = default;

GuiConsole& GuiConsole::operator=(GuiConsole&& other) noexcept {
    if (this != &other) {
        detachFromLog();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

GuiConsole::~GuiConsole() { detachFromLog(); }

void GuiConsole::attachToLog() {
    attach_log_console(impl_.get());
    impl_->attached = true;
}

void GuiConsole::detachFromLog() {
    if (!impl_ || !impl_->attached) return;
    detach_log_console(impl_.get());
    impl_->attached = false;
}

void GuiConsole::addMessage(std::string message, std::string timestamp) {
    impl_->add(Kind::message, std::move(message), std::move(timestamp));
}
void GuiConsole::addWarning(std::string message, std::string timestamp) {
    impl_->add(Kind::warning, std::move(message), std::move(timestamp));
}
void GuiConsole::addError(std::string message, std::string timestamp) {
    impl_->add(Kind::error, std::move(message), std::move(timestamp));
}
void GuiConsole::setLastCount(int32_t count) { impl_->setLastRepeatCount(count); }

void GuiConsole::clear() {
    impl_->entries.lock()->list.clear();
    log_mark_console_cleared();  // after unlocking: the log calls in with its own lock held
}

void GuiConsole::setFont(ImFont* font) { impl_->entries.lock()->font = font; }

void GuiConsole::loadFont() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas->Fonts.empty()) atlas->AddFontDefault();
    const Slice<const uint8_t> ttf = load_embedded_resource("RobotoMono_Regular.ttf");
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the embedded bytes live for the whole process
    // ImGui takes the data as mutable but does not write it when it does not own it.
    setFont(atlas->AddFontFromMemoryTTF(const_cast<uint8_t*>(ttf.data), ttf.len, 14.0f * gui_scale(), &config));
}

std::vector<GuiConsole::Entry> GuiConsole::entries() const {
    auto e = impl_->entries.lock();
    return {e->list.begin(), e->list.end()};
}

std::string GuiConsole::allText() const { return all_text(*impl_->entries.lock()); }

void GuiConsole::draw(bool open) {
    bool clearRequested = false;
    {
        auto e = impl_->entries.lock();
        ImGui::BeginChild("ScrollingRegion", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
        const float maxScroll = ImGui::GetScrollMaxY();
        const double fraction = maxScroll < 1.1920929e-7f ? 0.0 : ImGui::GetScrollY() / maxScroll;
        const int32_t n = MIRN_CAST(int32_t, e->list.size());
        // A scroll request lays out the newest entries, so the scroll reaches the bottom at once.
        const int32_t position =
            e->scrollToBottom ? n : MIRN_CAST(int32_t, std::floor(static_cast<double>(n) * fraction));
        const int32_t first = std::max(position - kLaidOutAround, 0);
        const int32_t end = std::min(position + kLaidOutAround, n);

        int digits = 0;
        if (open) {
            int32_t largest = 0;
            for (int32_t i = first; i < end; ++i) largest = std::max(largest, e->list[static_cast<size_t>(i)].count);
            if (largest > 1) digits = static_cast<int>(std::floor(std::log10(largest))) + 1;
        }

        // Invisible stand-ins for the entries not laid out keep the scrollbar spanning the list.
        const float line = ImGui::GetTextLineHeight();
        if (first > 0) ImGui::Dummy(ImVec2(1, line * static_cast<float>(first)));
        push_console_style(e->font);
        for (int32_t i = first; i < end; ++i) {
            const Entry& entry = e->list[static_cast<size_t>(i)];
            if (entry.count < 2) {
                ImGui::TextUnformatted(kSpaces, kSpaces + digits);  // "%*s" of ""
            } else {
                draw_count(entry.count, digits);
                tooltip_if_last_item_hovered("Duplicate message count");
            }
            ImGui::SameLine();
            draw_message(entry);
            if (!open) break;
        }
        if (e->scrollToBottom) {
            ImGui::SetScrollHereY(0.5f);
            e->scrollToBottom = false;
        }
        pop_console_style(e->font);
        if (end < n) ImGui::Dummy(ImVec2(1, line * static_cast<float>(n - end)));
        ImGui::EndChild();

        ImGui::SameLine(ImGui::GetContentRegionMax().x - gui_scaled(80));
        ImGui::BeginChild("Overlay", ImVec2(gui_scaled(80), gui_scaled(26)));
        if (MirnSquareButton("\xEE\x85\x8D")) ImGui::SetClipboardText(all_text(*e).c_str());  // U+E14D
        tooltip_if_last_item_hovered("Copy log to clipboard");
        ImGui::SameLine();
        if (ImGui::Button("Clear")) clearRequested = true;
        ImGui::EndChild();
    }
    if (clearRequested) clear();
}

void GuiConsole::drawLastMessage() {
    auto e = impl_->entries.lock();
    push_console_style(e->font);
    if (!e->list.empty()) {
        const Entry& entry = e->list.back();
        if (entry.count > 1) {
            draw_count(entry.count, 0);
            ImGui::SameLine();
        }
        draw_message(entry, true);
    }
    pop_console_style(e->font);
}

namespace {
// "name:123" or "name:123:function": a source location as the log writes it.
bool is_location(std::string_view token) {
    const size_t colon = token.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    size_t digits = colon + 1;
    while (digits < token.size() && token[digits] >= '0' && token[digits] <= '9') ++digits;
    return digits > colon + 1 && (digits == token.size() || token[digits] == ':');
}
}  // namespace

std::string_view console_message_text(std::string_view line) {
    std::string_view rest = line;
    if (rest.starts_with('[')) {
        const size_t close = rest.find("] ");
        if (close == std::string_view::npos || close > 8) return line;
        rest.remove_prefix(close + 2);
    }
    // Up to three words in front (a tag, the location, the function): the message starts after
    // the location, or after the function that follows it ("render_thread() ").
    for (int word = 0; word < 3; ++word) {
        const size_t space = rest.find(' ');
        if (space == std::string_view::npos) return line;
        const std::string_view token = rest.substr(0, space);
        if (!is_location(token)) {
            rest.remove_prefix(space + 1);
            continue;
        }
        std::string_view message = rest.substr(space + 1);
        if (token.ends_with("()")) return message;  // "location:function()"
        const size_t next = message.find(' ');
        if (next != std::string_view::npos && next >= 2 && message.substr(0, next).ends_with("()")) {
            return message.substr(next + 1);
        }
        return message;
    }
    return line;
}

}  // namespace Mirn
