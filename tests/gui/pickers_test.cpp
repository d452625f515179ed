// File and folder pickers and the labelled path fields over the file dialog.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "gui/imgui_harness.h"
#include "gui/imgui_user.h"
#include "support/test_support.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

class Pickers : public testing::Test {
protected:
    void SetUp() override {
        root = TestUtil::make_temp_dir("pickers");
        root.pop_back();
        create_directory(root + "/media");
        TestUtil::write_text(root + "/media/a.png", "x");
        engine.settings().last_file_path = root + "/media/";  // where every dialog starts
    }
    // The picker button with this label in the test window (outside any ID scope).
    static ImGuiID button(const char* label) { return ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {label}); }
    // Chooses the dialog's current selection by pressing Enter.
    void accept(const std::function<void()>& body) { gui.pressKey(GLFW_KEY_ENTER, body); }
    // Selects the row of the modal's list.
    void select(const char* title, int index, const char* label, const std::function<void()>& body) {
        ImGuiWindow* list = ImGui::FindWindowByName(title)->DC.ChildWindows[0];
        gui.activate(ImHashStr(label, 0, ImHashData(&index, sizeof index, list->ID)), body);
    }

    ImGuiHarness gui;
    Engine engine = TestUtil::make_widget_test_engine();
    std::string root;
};

TEST_F(Pickers, TwoPickersSharingOneDialogEachTakeOnlyTheirOwnChoice) {
    GuiOpenFile slot;
    PickedPath first, second;
    int firstChosen = 0, secondChosen = 0;
    auto body = [&] {
        firstChosen += MirnSelectFile(engine.widgetServices(), "Image A", "png", slot, first);
        secondChosen += MirnSelectFile(engine.widgetServices(), "Image B", "png", slot, second);
    };
    gui.frame(body);
    EXPECT_FALSE(slot);
    gui.activate(button("Image A"), body);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot.tag(), "Image A");
    EXPECT_EQ(slot.title(), "Image A");  // no title given: the button's label
    EXPECT_EQ(ImGui::FindWindowByName("Image A")->BeginCount, 1);  // both poll it, it is drawn once

    gui.activate(button("Image B"), body);  // pressed while the dialog is open: nothing happens
    EXPECT_EQ(slot.tag(), "Image A");

    select("Image A", 0, "a.png", body);
    accept(body);
    EXPECT_EQ(firstChosen, 1);
    EXPECT_EQ(secondChosen, 0);
    EXPECT_EQ(first.path, root + "/media/a.png");
    EXPECT_EQ(first.relativePath, root + "/media/a.png");
    EXPECT_TRUE(second.path.empty());
}

TEST_F(Pickers, ACancelledDialogLetsTheNextPressOpenAFreshOne) {
    GuiOpenFile slot;
    PickedPath out;
    int chosen = 0;
    auto body = [&] { chosen += MirnSelectSaveFile(engine.widgetServices(), "Export", "png", slot, out, "Export image"); };
    gui.frame(body);
    gui.activate(button("Export"), body);
    EXPECT_EQ(slot.mode(), kFileDialogSave);
    EXPECT_EQ(slot.title(), "Export image");
    gui.pressKey(GLFW_KEY_ESCAPE, body);
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(slot.draw(), kFileDialogCancelled);
    gui.activate(button("Export"), body);
    EXPECT_EQ(slot.draw(), kFileDialogOpen);  // a fresh dialog
}

TEST_F(Pickers, AChosenFolderEndsWithASlash) {
    GuiOpenFile slot;
    PickedPath out;
    int chosen = 0;
    auto body = [&] { chosen += MirnSelectFolder(engine.widgetServices(), "Destination", slot, out); };
    gui.frame(body);
    gui.activate(button("Destination"), body);
    EXPECT_EQ(slot.mode(), kFileDialogPickFolder);
    accept(body);  // the start folder itself
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(out.path, root + "/media/");  // the start folder already ended in '/': no second one
    EXPECT_EQ(out.relativePath, root + "/media/");
}

TEST_F(Pickers, FilePathFieldTakesTypingAndTheRelativeChoice) {
    engine = TestUtil::make_widget_test_engine("/opt/mirn/", root + "/show.mirn");
    engine.settings().last_file_path = root + "/media/";
    GuiOpenFile slot;
    std::string path = "old.png";
    int changed = 0;
    auto body = [&] { changed += MirnFilePathInput(engine.widgetServices(), "Image", "png", slot, path); };
    gui.frame(body);

    gui.click(ImVec2(200, 17), body);  // into the field, the cursor at the end
    gui.typeText("x");
    gui.frame(body);
    gui.pressKey(GLFW_KEY_ENTER, body);
    EXPECT_EQ(path, "old.pngx");
    EXPECT_EQ(changed, 1);

    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Image", "...###Image"}), body);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot.title(), "Select File...");
    select("Select File...", 0, "a.png", body);
    accept(body);
    EXPECT_EQ(path, "./media/a.png");  // inside the project's folder
    EXPECT_EQ(changed, 2);
}

TEST_F(Pickers, FolderPathFieldWritesTheFolderWithASlash) {
    GuiOpenFile slot;
    std::string path;
    auto body = [&] { MirnFolderPathInput(engine.widgetServices(), "Folder", slot, path); };
    gui.frame(body);
    gui.activate(ImGuiHarness::idInWindow(ImGuiHarness::kWindowName, {"Folder", "...###Folder"}), body);
    EXPECT_EQ(slot.title(), "Select Folder...");
    gui.activate(ImHashStr("Ok", 0, ImGui::FindWindowByName("Select Folder...")->ID), body);
    EXPECT_EQ(path, root + "/media/");
}

}  // namespace
}  // namespace Mirn
