// The property reset popup in real Dear ImGui frames (no window or GL: the frames are built and
// ended without being drawn).

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include "entity/entity.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

class ResetPopup : public ::testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();  // entity panels are drawn there only
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // One frame: a button standing for a property editor, the popup right after it, and a second
    // button elsewhere. The mouse at `mouse` with the buttons as given.
    void frame(ImVec2 mouse, bool left, bool right) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        io.MouseDown[0] = left;
        io.MouseDown[1] = right;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("Properties");
        ImGui::Button("Position editor", ImVec2(200, 30));
        editorMin_ = ImGui::GetItemRectMin();
        editorMax_ = ImGui::GetItemRectMax();
        Entity::drawPropertyResetPopup(kLabel, [this] { ++resets_; }, [this] { ++resetAlls_; });
        ImGui::Button("Other editor", ImVec2(200, 30));
        otherMin_ = ImGui::GetItemRectMin();
        ImGui::End();
        ImGui::Render();
    }
    bool popupOpen() const { return !context_->OpenPopupStack.empty(); }
    // The centre of the popup's n-th entry (entries are one text line each).
    ImVec2 entry(int n) const {
        const ImGuiWindow* popup = context_->OpenPopupStack.back().Window;
        const float line = ImGui::GetTextLineHeightWithSpacing();
        return ImVec2(popup->Pos.x + popup->WindowPadding.x + 10,
                      popup->Pos.y + popup->WindowPadding.y + line * (static_cast<float>(n) + 0.5f));
    }
    // Opens the popup with a right click on the editor.
    void openPopup() {
        const ImVec2 over((editorMin_.x + editorMax_.x) / 2, (editorMin_.y + editorMax_.y) / 2);
        frame(over, false, false);
        frame(over, false, true);
        frame(over, false, false);
    }
    void clickAt(ImVec2 p) {
        frame(p, false, false);
        frame(p, true, false);
        frame(p, false, false);
        frame(p, false, false);
    }

    static constexpr const char* kLabel = "\xEE\x85\x8A Reset position to zero";
    ImGuiContext* context_ = nullptr;
    ImVec2 editorMin_, editorMax_, otherMin_;
    int resets_ = 0;
    int resetAlls_ = 0;
};

TEST_F(ResetPopup, OpensOnlyOnARightClickOverTheEditorBefore) {
    frame(ImVec2(10, 10), false, false);
    // A left click on the editor, and a right click on another item, open nothing.
    const ImVec2 over((editorMin_.x + editorMax_.x) / 2, (editorMin_.y + editorMax_.y) / 2);
    frame(over, true, false);
    frame(over, false, false);
    EXPECT_FALSE(popupOpen());
    const ImVec2 other(otherMin_.x + 5, otherMin_.y + 5);
    frame(other, false, true);
    frame(other, false, false);
    EXPECT_FALSE(popupOpen());
    openPopup();
    ASSERT_TRUE(popupOpen());
    // The popup is the one named by the label, as its first entry reads.
    EXPECT_EQ(context_->OpenPopupStack.back().PopupId, ImGui::FindWindowByName("Properties")->GetID(kLabel));
}

TEST_F(ResetPopup, EntriesRunTheirActions) {
    frame(ImVec2(10, 10), false, false);
    openPopup();
    ASSERT_TRUE(popupOpen());
    clickAt(entry(0));
    EXPECT_EQ(resets_, 1);
    EXPECT_EQ(resetAlls_, 0);
    EXPECT_FALSE(popupOpen());  // a chosen entry closes the popup
    openPopup();
    ASSERT_TRUE(popupOpen());
    clickAt(entry(1));
    EXPECT_EQ(resets_, 1);
    EXPECT_EQ(resetAlls_, 1);
}

}  // namespace
}  // namespace Mirn
