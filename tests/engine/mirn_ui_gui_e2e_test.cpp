// The interface of the real mirn_ui on an X server of the test's own, read back from the X server:
// the sidebar's icons are the icon fonts' glyphs (compared with the glyphs the font files draw,
// and with the text font's "?" that a missing glyph shows), and the cursor hides after a rest
// while the GUI is hidden and shows again on movement (the X server's own cursor image, as XFixes
// reports it). Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "generated_settings/mirn_settings.h"
#include "mirn_ui_process.h"
#include "window_text.h"
#include "utils/chrono.h"
#include "utils/file.h"
#include "utils/path.h"
#include "x11_close.h"

// Xlib's macros (Bool, None, Status) clash with the program's names: after its headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace Mirn {
namespace {

using TestUtil::font_glyph;
using TestUtil::GlyphMask;
using TestUtil::likeness;
using TestUtil::log_text;
using TestUtil::picture;
using TestUtil::text_lines;
using TestUtil::wait_for;
using TestUtil::window_glyph;

using namespace std::chrono_literals;

// Whether the cursor the X server shows has any pixel that is not transparent; false (with
// `known` false) when the display or its XFixes extension cannot be reached.
bool x_cursor_visible(const std::string& displayName, bool* known) {
    *known = false;
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) return false;
    int eventBase = 0, errorBase = 0;
    bool visible = false;
    if (XFixesQueryExtension(display, &eventBase, &errorBase)) {
        if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
            *known = true;
            const size_t count = static_cast<size_t>(image->width) * image->height;
            for (size_t i = 0; i < count && !visible; ++i) visible = ((image->pixels[i] >> 24) & 0xFF) != 0;
            XFree(image);
        }
    }
    XCloseDisplay(display);
    return visible;
}

class MirnUiGui : public TestUtil::MirnUi {
protected:
    bool cursorVisible() const {
        bool known = false;
        const bool visible = x_cursor_visible(ownDisplay_->display(), &known);
        EXPECT_TRUE(known) << "the X server's cursor image cannot be read";
        return visible;
    }
};

// Every icon of the sidebar was a "?" while no icon font was merged into the interface's font. Each
// is compared with the glyph its icon font draws for its code point at the interface's 16 px, and
// with the "?" of the text font at that size. The sidebar of an empty project at scale 1, by its
// lines of accent-coloured text: the menu bar, the root entity, the add/delete bar, then the
// headers (Scenes, Raw Recording, Plugins, Inference, Statistics, Project Settings, Com Channels,
// Application Settings) and the Hide GUI button.
TEST_F(MirnUiGui, TheSidebarsIconsAreTheIconFontsGlyphs) {
    std::filesystem::create_directories(path_directory(conf()));
    ASSERT_TRUE(Config::MirnSettings().save(conf().c_str(), false));  // the interface shown
    if (!startOnOwnDisplay({})) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60));
    // The sidebar once it has settled over its first frames: the same lines in two grabs.
    TestUtil::WindowPixels image;
    std::vector<int32_t> lines, before;
    ASSERT_TRUE(wait_for(
        [&] {
            if (!grabWindow(image) || image.width < 800 || image.height < 500) return false;
            before = std::move(lines);
            lines = text_lines(image, 0, 400);
            return lines.size() >= 12 && lines == before;
        },
        30))
        << lines.size() << " text lines in the sidebar";

    const std::string material = MIRN_MATERIAL_ICONS_TTF;
    const std::string forkAwesome = MIRN_FORK_AWESOME_TTF;
    const std::string feather = MIRN_FEATHER_TTF;
    const GlyphMask question = font_glyph(MIRN_GUI_TEXT_TTF, '?', 16.0f);
    ASSERT_GT(question.width, 0);
    struct Icon {
        const char* what;
        size_t line;
        int32_t x0, x1;  // the columns the icon is drawn in
        int codePoint;
        const std::string& font;
    };
    const Icon icons[] = {
        {"the root entity's status", 1, 36, 60, 0xE061, material},
        {"the Add Child button", 2, 14, 40, 0xE147, material},
        {"the Scenes header", 3, 40, 68, 0xE3D3, material},
        {"the Plugins header", 5, 40, 68, 0xF12E, forkAwesome},
        {"the Application Settings header", 10, 40, 70, 0xF085, forkAwesome},
        {"a header's documentation button", 4, 348, 372, 0xE903, feather},
        {"a header's detach button", 4, 372, 396, 0xE869, feather},
    };
    for (const Icon& icon : icons) {
        SCOPED_TRACE(icon.what);
        const int32_t y = lines[icon.line];
        const GlyphMask drawn = window_glyph(image, icon.x0, y - 11, icon.x1, y + 11);
        const GlyphMask expected = font_glyph(icon.font, icon.codePoint, 16.0f);
        ASSERT_GT(drawn.width, 0) << "nothing drawn at line " << icon.line << " (y " << y << ")";
        ASSERT_GT(expected.width, 0);
        EXPECT_GE(likeness(drawn, expected), 0.6f) << "drawn:\n" << picture(drawn) << "the font's:\n" << picture(expected);
        EXPECT_LT(likeness(drawn, question), 0.3f) << "drawn:\n" << picture(drawn);
    }
    ASSERT_EQ(terminate(), 0);
}

// With the GUI hidden the cursor is out of the operator's picture: it shows when the mouse moves
// and hides again once the mouse rested for 3 s.
TEST_F(MirnUiGui, TheCursorHidesAfterThreeSecondsAtRestWithTheGuiHiddenAndShowsOnMovement) {
    std::filesystem::create_directories(path_directory(conf()));
    Config::MirnSettings settings;
    settings.window.hide_gui = true;
    ASSERT_TRUE(settings.save(conf().c_str(), false));
    if (!startOnOwnDisplay({})) GTEST_SKIP() << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const double moved = time_now_s();
        ASSERT_TRUE(pointAt(300 + 40 * round, 300 + 20 * round));
        ASSERT_TRUE(wait_for([this] { return cursorVisible(); }, 20)) << "the cursor shows on movement";
        ASSERT_TRUE(wait_for([this] { return !cursorVisible(); }, 20)) << "and hides at rest";
        EXPECT_GE(time_now_s() - moved, 2.9) << "not before 3 s at rest";
    }
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
