// The file dialog: its listing rules on real folders, and the modal driven through real frames.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "gui/gui_open_file.h"
#include "gui/imgui_harness.h"
#include "support/test_support.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

// A folder with sub-folders, a hidden folder and files of several kinds.
std::string make_media_folder() {
    // Returns the folder without a trailing slash; callers add "/" where they need one. The folder
    // is new for each call, so tests can add files without disturbing one another.
    std::string root = TestUtil::make_temp_dir("dialog");
    root.pop_back();  // without its trailing slash
    for (const char* folder : {"zeta", "alpha", ".hidden"}) create_directory(root + "/" + folder);
    // The names cover the listing rules: "a.PNG" differs from the filter only in case, ".dot.png"
    // is a hidden file with a matching extension, and "readme" has no extension.
    for (const char* file : {"b.png", "a.PNG", "c.jpg", ".dot.png", "readme"}) TestUtil::write_text(root + "/" + file, "x");
    return root;
}

// Folder labels end in "/", so comparing labels checks the order and also tells folders from
// files.
std::vector<std::string> labels(const std::vector<FileDialogEntry>& rows) {
    std::vector<std::string> out;
    for (const FileDialogEntry& row : rows) out.push_back(row.label);
    return out;
}

TEST(FileDialogRules, ListingFolderOfAPath) {
    const std::string root = make_media_folder();
    create_directories(root + "/alpha/b");
    TestUtil::write_text(root + "/alpha/b/file.png", "x");
    std::string backslashed = root + "/alpha/b";
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    std::string tenMissing = root, elevenMissing = root;
    // Ten steps up from root/m1/.../m10 arrive at root, which exists. With m11 added, the same ten
    // steps end at root/m1.
    for (int i = 1; i <= 10; ++i) tenMissing += "/m" + std::to_string(i);
    elevenMissing = tenMissing + "/m11";
    struct Case {
        std::string path, folder;
    };
    // The result ends in a slash in every case. A file gives the folder it is in, "." and ".." are
    // resolved first, and missing parts are dropped from the end until an existing folder is
    // found.
    for (const Case& c : std::vector<Case>{{root + "/alpha/b/file.png", root + "/alpha/b/"},
                                           {root + "/alpha/b", root + "/alpha/b/"},
                                           {root + "/alpha/b/", root + "/alpha/b/"},
                                           {root + "/alpha/./b/../b/missing/deeper.png", root + "/alpha/b/"},
                                           {backslashed, root + "/alpha/b/"},
                                           {tenMissing, root + "/"},
                                           // nothing found within ten steps: the tenth ancestor, missing or not
                                           {elevenMissing, root + "/m1/"},
                                           {"/", "/"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_dialog_listing_folder(c.path), c.folder);
    }
}

TEST(FileDialogRules, EntriesFoldersFirstFilteredByExactExtension) {
    const std::string root = make_media_folder();
    const std::vector<FileDialogEntry> plain = file_dialog_entries(root + "/", "png,jpg", false);
    // Only hidden folders are left out: ".dot.png" stays because its extension matches. "a.PNG" is
    // missing because extensions are compared with their case.
    EXPECT_EQ(labels(plain), (std::vector<std::string>{"alpha/", "zeta/", ".dot.png", "b.png", "c.jpg"}));
    // The label carries a trailing slash but the path does not.
    EXPECT_EQ(plain[0].path, root + "/alpha");
    EXPECT_EQ(plain[0].kind, FileDialogEntryKind::Folder);
    EXPECT_EQ(plain[3].kind, FileDialogEntryKind::MatchingFile);

    const std::vector<FileDialogEntry> all = file_dialog_entries(root + "/", "png,jpg", true);
    // Matching and other files are sorted together by name, not grouped by kind, so "a.PNG" comes
    // between ".dot.png" and "b.png".
    EXPECT_EQ(labels(all),
              (std::vector<std::string>{".hidden/", "alpha/", "zeta/", ".dot.png", "a.PNG", "b.png", "c.jpg", "readme"}));
    EXPECT_EQ(all[0].kind, FileDialogEntryKind::HiddenFolder);
    EXPECT_EQ(all[4].kind, FileDialogEntryKind::OtherFile);  // "PNG" is not "png"

    // A folder picker has no filter: files appear only with "Show all", as other files.
    EXPECT_EQ(labels(file_dialog_entries(root + "/", "", false)), (std::vector<std::string>{"alpha/", "zeta/"}));
    for (const FileDialogEntry& row : file_dialog_entries(root + "/", "", true)) {
        if (row.label.back() != '/') {
            EXPECT_EQ(row.kind, FileDialogEntryKind::OtherFile) << row.label;
        }
    }
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(file_dialog_entries(root + "/missing/", "png", true).empty());
}

TEST(FileDialogRules, RelativeToTheProjectFolderOnlyInsideIt) {
    // The project folder is given with its trailing slash, and "./" takes its place in the result.
    // A path outside it is returned unchanged.
    EXPECT_EQ(file_dialog_relative_path("/p/proj/media/a.png", "/p/proj/"), "./media/a.png");
    EXPECT_EQ(file_dialog_relative_path("/q/b.png", "/p/proj/"), "/q/b.png");
    EXPECT_EQ(file_dialog_relative_path("/q/b.png", ""), "/q/b.png");
}

// Drives the dialog by item id instead of by position: the helpers rebuild the ids ImGui computes,
// so a test can activate a button or row by its label. The last result of draw is kept in status.
// Each test gets its own media folder, engine and ImGui harness.
class FileDialog : public testing::Test {
protected:
    void SetUp() override { root = make_media_folder(); }

    // Runs frames that draw the dialog, keeping its last status.
    std::function<void()> drawing(GuiOpenFile& dialog) {
        // The dialog is captured by reference, so it must outlive the returned function.
        return [this, &dialog] { status = dialog.draw(); };
    }
    // Null until the dialog has been drawn once, so tests run some frames before they use the
    // helpers below.
    static ImGuiWindow* modal(const char* title) { return ImGui::FindWindowByName(title); }
    // The same hash ImGui makes for an item directly in the window: the label, seeded with the
    // window's id.
    static ImGuiID modalItem(const char* title, const char* label) { return ImHashStr(label, 0, modal(title)->ID); }
    // Row `index` of the list, as the dialog scopes it.
    static ImGuiID row(const char* title, int index, const char* label) {
        // The list is the first child window the modal submits.
        ImGuiWindow* list = modal(title)->DC.ChildWindows[0];
        // Repeats what PushID(index) followed by the label does in ImGui. Index and label must
        // both match the listing; a wrong pair gives an id that no row has.
        return ImHashStr(label, 0, ImHashData(&index, sizeof index, list->ID));
    }

    ImGuiHarness gui;
    Engine engine = TestUtil::make_widget_test_engine();
    std::string root;
    int32_t status = -1;
};

TEST_F(FileDialog, StartsInTheLastFolderThenAtHome) {
    // The setting is read when the dialog is created, so it has to be set first.
    engine.settings().last_file_path = root + "/alpha/";
    GuiOpenFile fromSetting = GuiOpenFile::createOpen(engine.widgetServices(), "png", "Open", "");
    EXPECT_EQ(fromSetting.currentPath(), root + "/alpha/");

    // With no last folder stored, the dialog falls back to the home folder and also writes it to
    // the setting.
    engine.settings().last_file_path.clear();
    GuiOpenFile fromHome = GuiOpenFile::createPickFolder(engine.widgetServices(), "Pick", "");
    EXPECT_EQ(fromHome.currentPath(), home_dir());
    EXPECT_EQ(engine.settings().last_file_path, home_dir());
    EXPECT_EQ(fromHome.mode(), kFileDialogPickFolder);
}

TEST_F(FileDialog, ChoosingAFileGivesItsPathOnce) {
    GuiOpenFile dialog = GuiOpenFile::createOpen(engine.widgetServices(), "png,jpg", "Open image", root + "/");
    auto body = drawing(dialog);
    // After two frames the modal has been opened and laid out, so its window and its list can be
    // looked up.
    gui.frames(2, body);
    EXPECT_EQ(status, kFileDialogOpen);
    ASSERT_NE(modal("Open image"), nullptr);
    EXPECT_EQ(modal("Open image")->Pos.x, 420);  // placed on the frame after it opened

    // Activating a row only selects the file; the dialog stays open until Ok is pressed.
    gui.activate(row("Open image", 3, "b.png"), body);  // folders alpha, zeta, then .dot.png, b.png
    EXPECT_EQ(status, kFileDialogOpen);
    gui.activate(modalItem("Open image", "Ok"), body);
    EXPECT_EQ(status, kFileDialogChosen);

    // The first call hands over the result and closes the dialog, so the result is kept in a
    // variable. A second call and further draws report closed.
    const GuiOpenFileResult result = dialog.getResult();
    EXPECT_EQ(result.status, kFileDialogChosen);
    EXPECT_EQ(result.path, root + "/b.png");
    EXPECT_EQ(result.relativePath, root + "/b.png");  // no project
    // The folder of the chosen file is remembered, with a trailing slash, as the start for a later
    // dialog.
    EXPECT_EQ(engine.settings().last_file_path, root + "/");
    EXPECT_EQ(dialog.getResult().status, kFileDialogClosed);
    EXPECT_EQ(dialog.draw(), kFileDialogClosed);
}

TEST_F(FileDialog, ChosenFileInsideTheProjectIsAlsoGivenRelative) {
    // The engine is replaced before the dialog is created, because the dialog takes its services
    // from the engine. The project file lies in root, so root is the project folder and root/b.png
    // becomes "./b.png".
    engine = TestUtil::make_widget_test_engine("/opt/mirn/", root + "/project.mirn");
    GuiOpenFile dialog = GuiOpenFile::createOpen(engine.widgetServices(), "png", "Open", root + "/b.png");
    auto body = drawing(dialog);
    gui.frames(2, body);
    gui.pressKey(GLFW_KEY_ENTER, body);
    EXPECT_EQ(status, kFileDialogChosen);
    EXPECT_EQ(dialog.getResult().relativePath, "./b.png");
}

TEST_F(FileDialog, OpeningAcceptsOnlyAnExistingFile) {
    GuiOpenFile dialog = GuiOpenFile::createOpen(engine.widgetServices(), "png", "Open", root + "/missing.png");
    auto body = drawing(dialog);
    gui.frames(2, body);
    // Neither Ok nor Enter may accept a path that does not exist; the status is checked after
    // both.
    gui.activate(modalItem("Open", "Ok"), body);
    gui.pressKey(GLFW_KEY_ENTER, body);
    EXPECT_EQ(status, kFileDialogOpen);
    // Selecting an existing file replaces the missing path, which makes Ok usable.
    gui.activate(row("Open", 3, "b.png"), body);  // alpha/, zeta/, .dot.png, b.png
    EXPECT_EQ(status, kFileDialogOpen);
    gui.activate(modalItem("Open", "Ok"), body);  // now active
    EXPECT_EQ(status, kFileDialogChosen);
}

TEST_F(FileDialog, SavingAcceptsANewName) {
    GuiOpenFile dialog = GuiOpenFile::createSave(engine.widgetServices(), "png", "Save Texture", root + "/new.png");
    auto body = drawing(dialog);
    gui.frames(2, body);
    // The file does not exist here either, but a save dialog accepts the same Enter that an open
    // dialog ignores.
    gui.pressKey(GLFW_KEY_ENTER, body);
    EXPECT_EQ(status, kFileDialogChosen);
    EXPECT_EQ(dialog.getResult().path, root + "/new.png");
}

TEST_F(FileDialog, EscapeCancels) {
    GuiOpenFile dialog = GuiOpenFile::createOpen(engine.widgetServices(), "png", "Open", root + "/b.png");
    auto body = drawing(dialog);
    gui.frames(2, body);
    // An existing file is already entered, so Enter would have accepted it; Escape still cancels,
    // and the result reports the cancellation too.
    gui.pressKey(GLFW_KEY_ESCAPE, body);
    EXPECT_EQ(status, kFileDialogCancelled);
    EXPECT_EQ(dialog.getResult().status, kFileDialogCancelled);
}

TEST_F(FileDialog, DoubleClickOnARowAccepts) {
    GuiOpenFile dialog = GuiOpenFile::createOpen(engine.widgetServices(), "png,jpg", "Open", root + "/");
    auto body = drawing(dialog);
    gui.frames(2, body);
    ImGuiWindow* list = modal("Open")->DC.ChildWindows[0];
    const float rowHeight = ImGui::GetTextLineHeightWithSpacing();
    // A double click goes by mouse position, so the row is found by its height. Rows count from 0,
    // and four heights plus 6 pixels land inside the fifth one.
    gui.doubleClick(ImVec2(list->Pos.x + 20, list->Pos.y + 4 * rowHeight + 6), body);  // row 4: c.jpg
    EXPECT_EQ(status, kFileDialogChosen);
    EXPECT_EQ(dialog.getResult().path, root + "/c.jpg");
}

TEST_F(FileDialog, FoldersAreEnteredAndPickedAndBreadcrumbsGoUp) {
    GuiOpenFile dialog = GuiOpenFile::createPickFolder(engine.widgetServices(), "Pick", root + "/");
    auto body = drawing(dialog);
    gui.frames(2, body);
    // A folder row is entered on a single activation, and the current path then has no trailing
    // slash.
    gui.activate(row("Pick", 0, "alpha/"), body);
    EXPECT_EQ(dialog.currentPath(), root + "/alpha");
    // The breadcrumb of the temp folder's own name leads back to it.
    const std::vector<std::string> pieces = split(root.c_str(), '/');
    // Breadcrumbs are numbered from 0 at the first folder below "/". For "/tmp/x" the pieces are
    // "", "tmp" and "x", so x has the index 3 - 2 = 1.
    const int last = static_cast<int>(pieces.size()) - 2;  // pieces[0] is the empty one before the first '/'
    // The breadcrumb's id is built like a row's, from index and then label, but seeded with the
    // modal itself instead of the list.
    gui.activate(ImHashStr(pieces.back().c_str(), 0, ImHashData(&last, sizeof last, modal("Pick")->ID)), body);
    EXPECT_EQ(status, kFileDialogOpen);
    gui.activate(modalItem("Pick", "Ok"), body);
    EXPECT_EQ(status, kFileDialogChosen);
    // With no file needed, Ok picks the folder being shown.
    EXPECT_EQ(dialog.getResult().path, root);
}

TEST_F(FileDialog, ShowAllRevealsHiddenFoldersAndOtherFiles) {
    GuiOpenFile dialog = GuiOpenFile::createOpen(engine.widgetServices(), "png", "Open", root + "/");
    auto body = drawing(dialog);
    gui.frames(2, body);
    gui.activate(modalItem("Open", "##SHOW_ALL"), body);
    // Hidden folders are listed only now, and "." sorts before letters, so ".hidden/" takes index
    // 0, which "alpha/" held before.
    gui.activate(row("Open", 0, ".hidden/"), body);
    EXPECT_EQ(dialog.currentPath(), root + "/.hidden");
}

TEST_F(FileDialog, AFileMadeWhileTheDialogIsOpenAppearsWithinASecond) {
    GuiOpenFile dialog = GuiOpenFile::createOpen(engine.widgetServices(), "png", "Open", root + "/");
    auto body = drawing(dialog);
    gui.frames(2, body);
    TestUtil::write_text(root + "/new.png", "x");  // rows: alpha/, zeta/, .dot.png, b.png, new.png
    // The dialog does not reread the folder on every frame; the pause is a little longer than the
    // second within which it must do so.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // This frame lets the dialog read the folder again, so that row 4 exists before it is
    // activated.
    gui.frame(body);
    gui.activate(row("Open", 4, "new.png"), body);
    EXPECT_EQ(dialog.currentPath(), root + "/new.png");
}

}  // namespace
}  // namespace Mirn
