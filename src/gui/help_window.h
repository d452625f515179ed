#pragma once
// The station's own help window: a page of the documentation folder (docs/*.md beside the
// program) drawn inside the interface, opened at the section a panel's "?" names. The desktop's
// opener is not used for it: on a station without a desktop, as root (a browser that refuses to
// run as root prints screens of errors to the terminal), or without a browser, it opens nothing
// useful, and it opens folders, never a page at its section. The window draws headings, list
// items, paragraphs, tables and code blocks as text; links show their words.
//
// Render thread only (GUI frame). One window for the process: a new page replaces the shown one.

#include <string>
#include <vector>

namespace Mirn {

struct WidgetServices;

// The anchor GitHub gives a Markdown heading, as the pages link to them: lower case, letters,
// digits, '_' and '-' kept, blanks as '-', the rest dropped ("The panorama video's editor" ->
// "the-panorama-videos-editor").
std::string markdown_heading_anchor(const std::string& heading);

// One drawn block of a page.
struct HelpBlock {
    enum class Kind : int { heading, paragraph, item, code, table } kind = Kind::paragraph;
    int level = 0;       // heading: 1 for "#", 2 for "##", ...; item: its indentation in steps
    std::string text;    // inline marks taken out: `code`, **bold**, [words](link) as words
    std::string anchor;  // heading: its anchor
};
// The blocks of a Markdown text.
std::vector<HelpBlock> parse_help_page(const std::string& markdown);

// Shows a page of the documentation folder at its heading ("scenes.md#scene-cameras"); false (nothing shown) when the folder has
// no such file. The log says which page and section.
bool show_help_page(const WidgetServices& services, const char* page);
// The page shown ("interface.md#statistics"), empty while the window is closed.
std::string shown_help_page();
void close_help_page();
// The window, while a page is shown.
void draw_help_window();

}  // namespace Mirn
