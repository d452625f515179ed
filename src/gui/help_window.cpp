/*
 * Turns a Markdown page into a flat list of blocks and draws them in an ImGui window. Showing a
 * page reads and parses its file once into a single static state; the draw call then works from
 * that state on each frame until the window is closed. Headings carry an anchor made from their
 * text, and the part of a page name after "#" is compared with it to choose where to scroll.
 * Nothing locks the state, so loading and drawing must not run at the same time.
 */
#include "gui/help_window.h"

#include <imgui.h>

#include <cctype>

#include "gui/gui_scale.h"
#include "gui/imgui_user.h"
#include "gui/widget_services.h"
#include "math/color.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/path.h"

namespace Mirn {

// Other characters are dropped and runs of spaces are not merged: "Save & Load" becomes
// "save--load". A page link must be spelled the same way to match.
std::string markdown_heading_anchor(const std::string& heading) {
    std::string out;
    for (char c : heading) {
        // std::isalnum and std::tolower are undefined for negative values, which a plain char can
        // hold for UTF-8 bytes.
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '_' || c == '-') {
            out += static_cast<char>(std::tolower(u));
        } else if (c == ' ') {
            out += '-';
        }
    }
    return out;
}

namespace {

// `code`, **bold**, *em* and [words](link) as their words.
std::string plain_inline(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '`') continue;
        if (c == '*' && (i + 1 < text.size() && text[i + 1] == '*')) {
            ++i;
            continue;
        }
        if (c == '[') {
            // Without both "](" and a later ")", the bracket is ordinary text and is kept.
            const size_t close = text.find("](", i);
            const size_t end = close == std::string::npos ? std::string::npos : text.find(')', close);
            if (end != std::string::npos) {
                // The words of a link can hold markup themselves, hence the recursion; the target
                // is dropped.
                out += plain_inline(text.substr(i + 1, close - i - 1));
                i = end;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Counts leading spaces only. A line of nothing but spaces gives its full length, which the parser
// takes as blank.
size_t indentation(const std::string& line) {
    const size_t at = line.find_first_not_of(' ');
    return at == std::string::npos ? line.size() : at;
}

bool item_start(const std::string& trimmed, size_t* textAt) {
    if (trimmed.rfind("- ", 0) == 0 || trimmed.rfind("* ", 0) == 0) {
        *textAt = 2;
        return true;
    }
    size_t digits = 0;
    while (digits < trimmed.size() && std::isdigit(static_cast<unsigned char>(trimmed[digits]))) ++digits;
    if (digits > 0 && trimmed.compare(digits, 2, ". ") == 0) {
        *textAt = digits + 2;
        return true;
    }
    return false;
}

struct Shown {
    std::string page;    // as asked for, "interface.md#statistics"
    std::string folder;  // the documentation folder, for links to other pages
    std::string file;
    std::string anchor;
    std::vector<HelpBlock> blocks;
    bool scrollPending = false;
    bool open = false;
};
Shown& shown() {
    static Shown state;
    return state;
}

bool load(const std::string& folder, const std::string& page) {
    const size_t hash = page.find('#');
    const std::string file = folder + page.substr(0, hash);
    // Checked before the state is touched, so a missing page leaves the one on show as it was. The
    // name is appended directly, so the folder must end with a separator.
    if (!file_exists(file)) {
        MIRN_LOG_WARN("Documentation page %s is not there", file.c_str());
        return false;
    }
    Shown& s = shown();
    s.page = page;
    s.folder = folder;
    s.file = file;
    s.anchor = hash == std::string::npos ? std::string() : page.substr(hash + 1);
    s.blocks = parse_help_page(read_entire_text_file(file));
    s.scrollPending = true;
    s.open = true;
    MIRN_LOG_INFO("Documentation: %s%s%s is shown in the help window", file.c_str(), s.anchor.empty() ? "" : ", section #",
                  s.anchor.c_str());
    return true;
}

}  // namespace

// Works line by line; the order of the tests decides what a line is. Fences come first, so that
// "#" or "- " inside code stays code.
std::vector<HelpBlock> parse_help_page(const std::string& markdown) {
    std::vector<HelpBlock> blocks;
    bool fenced = false;
    bool joinable = false;  // the last block takes the next line of text
    size_t start = 0;
    while (start <= markdown.size()) {
        size_t end = markdown.find('\n', start);
        if (end == std::string::npos) end = markdown.size();
        const std::string line = markdown.substr(start, end - start);
        start = end + 1;
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            // Level 0 marks fenced code and level 1 indented code, so an indented line never joins
            // a fenced block before it. Whatever follows the backticks is dropped.
            if (fenced) blocks.push_back({HelpBlock::Kind::code, 0, {}, {}});
            joinable = false;
            continue;
        }
        if (fenced) {
            // The last block is the one the fence opened, since nothing else is added until it
            // closes.
            HelpBlock& code = blocks.back();
            code.text += (code.text.empty() ? "" : "\n") + line;
            continue;
        }
        const size_t indent = indentation(line);
        if (indent == line.size()) {  // blank
            joinable = false;
            continue;
        }
        const std::string trimmed = line.substr(indent);
        // Right after an item or a paragraph, a deep indent is a nested item or a wrapped line
        // instead, which joinable tells apart.
        if (indent >= 4 && !joinable) {  // an indented code block (the README's commands)
            if (!blocks.empty() && blocks.back().kind == HelpBlock::Kind::code && blocks.back().level == 1) {
                blocks.back().text += "\n" + trimmed;
            } else {
                blocks.push_back({HelpBlock::Kind::code, 1, trimmed, {}});
            }
            continue;
        }
        if (indent == 0 && trimmed[0] == '#') {
            // The position of the first other character is also the level: "## Statistics" gives
            // 2. "#tag" has no space there and goes on as plain text.
            const size_t text = trimmed.find_first_not_of('#');
            if (text != std::string::npos && trimmed[text] == ' ') {
                const std::string heading = trimmed.substr(text + 1);
                // The anchor comes from the raw heading, not from the stripped words.
                blocks.push_back({HelpBlock::Kind::heading, static_cast<int>(text), plain_inline(heading),
                                  markdown_heading_anchor(heading)});
                joinable = false;
                continue;
            }
        }
        if (trimmed[0] == '|') {
            if (trimmed.find_first_not_of("|-: ") == std::string::npos) continue;  // the rule under the head
            blocks.push_back({HelpBlock::Kind::table, 0, plain_inline(trimmed), {}});
            joinable = false;
            continue;
        }
        size_t textAt = 0;
        if (item_start(trimmed, &textAt)) {
            // Two spaces of indent make one level, so an item indented by 4 has level 2.
            blocks.push_back({HelpBlock::Kind::item, static_cast<int>(indent / 2), plain_inline(trimmed.substr(textAt)), {}});
            joinable = true;
            continue;
        }
        if (joinable && !blocks.empty()) {
            // A wrapped source line continues its block, and the window does its own wrapping.
            blocks.back().text += " " + plain_inline(trimmed);
            continue;
        }
        blocks.push_back({HelpBlock::Kind::paragraph, 0, plain_inline(trimmed), {}});
        joinable = true;
    }
    return blocks;
}

bool show_help_page(const WidgetServices& services, const char* page) {
    const std::string folder = services.docsDirectory ? services.docsDirectory() : std::string();
    if (folder.empty() || page == nullptr) return false;
    return load(folder, page);
}

// The state outlives closing, so the open flag decides whether a page counts as shown.
std::string shown_help_page() { return shown().open ? shown().page : std::string(); }

void close_help_page() { shown().open = false; }

void draw_help_window() {
    Shown& s = shown();
    if (!s.open) return;
    ImGui::SetNextWindowSize(ImVec2(gui_scaled(640), gui_scaled(720)), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(gui_scaled(450), gui_scaled(40)), ImGuiCond_FirstUseEver);
    // ImGui takes the window's identity from "###" on, so it stays the same window when the file
    // name in the title changes.
    const std::string title = "Help: " + path_file_name(s.file) + "###_help_window";
    if (!ImGui::Begin(title.c_str(), &s.open, ImGuiWindowFlags_NoSavedSettings)) {
        // ImGui needs End() even when Begin() returns false. Returning here keeps scrollPending
        // set, so the jump waits until the window is expanded.
        ImGui::End();
        return;
    }
    // Taken once per load; scrolling on every frame would hold the user at the heading.
    const bool scroll = s.scrollPending;
    s.scrollPending = false;
    // The blocks are copied: a link followed below replaces them.
    const std::vector<HelpBlock> blocks = s.blocks;
    for (const HelpBlock& block : blocks) {
        switch (block.kind) {
            case HelpBlock::Kind::heading:
                ImGui::Spacing();
                // 0.0 puts the heading at the top of the window. If two headings share an anchor,
                // the later one wins.
                if (scroll && !s.anchor.empty() && block.anchor == s.anchor) ImGui::SetScrollHereY(0.0f);
                ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_white()));  // the text is in the accent
                ImGui::TextWrapped("%s%s", block.level <= 2 ? "" : "  ", block.text.c_str());
                ImGui::PopStyleColor();
                if (block.level <= 2) ImGui::Separator();
                break;
            case HelpBlock::Kind::paragraph:
                // The text goes through "%s" because a page may contain percent signs.
                ImGui::TextWrapped("%s", block.text.c_str());
                break;
            case HelpBlock::Kind::item:
                // Level 0 is indented by one step and level 1 by two, 24 pixels at scale 1. The
                // Unindent below must use the same amount, or later blocks drift.
                ImGui::Indent(gui_scaled(12) * static_cast<float>(block.level + 1));
                ImGui::Bullet();
                ImGui::TextWrapped("%s", block.text.c_str());
                ImGui::Unindent(gui_scaled(12) * static_cast<float>(block.level + 1));
                break;
            case HelpBlock::Kind::code:
            case HelpBlock::Kind::table:
                ImGui::PushStyleColor(ImGuiCol_Text, im_color(color_grey()));
                // Unwrapped, so that code lines and table rows keep their line breaks.
                ImGui::TextUnformatted(block.text.c_str());
                ImGui::PopStyleColor();
                break;
        }
    }
    ImGui::End();
}

}  // namespace Mirn
