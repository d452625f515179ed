// The entity register's three pickers in real Dear ImGui frames: what each lists and in which
// order, what the closed combo shows for the selection, and what a click on an item writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/capture_owner.h"
#include "gui/imgui_harness.h"
#include "modules/video_capture/drawn_text.h"
#include "scene/entity_register.h"
#include "scene/scene_fixture.h"

namespace Mirn {
namespace {

using TestUtil::entity_record;

constexpr float kRowY = 8 + 9.5f;          // the first row of the test window
const ImVec2 kComboAt{140 + 117, kRowY};  // the middle of its value column

class EntityRegisterPickers : public TestUtil::EngineFixture {
protected:
    EntityRegister& reg() { return engine_.entityRegister(); }

    // The texts of the first row, left to right: the label, then what the closed combo shows.
    static std::vector<std::string> rowTexts() {
        std::vector<TestUtil::DrawnLine> row;
        for (const TestUtil::DrawnLine& line : TestUtil::drawn_lines()) {
            if (line.start.y < kRowY && line.start.y + 13 > kRowY) row.push_back(line);
        }
        std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.start.x < b.start.x; });
        std::vector<std::string> texts;
        for (const TestUtil::DrawnLine& line : row) texts.push_back(line.text);
        return texts;
    }
    // The items of the open combo's list, top to bottom.
    static std::vector<TestUtil::DrawnLine> popupLines() {
        std::vector<TestUtil::DrawnLine> lines;
        const ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        if (popup == nullptr || !popup->Active) return lines;
        const ImRect box = popup->Rect();
        for (const TestUtil::DrawnLine& line : TestUtil::drawn_lines()) {
            if (box.Contains(line.start)) lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.start.y < b.start.y; });
        return lines;
    }
    static std::vector<std::string> popupItems() {
        std::vector<std::string> texts;
        for (const TestUtil::DrawnLine& line : popupLines()) texts.push_back(line.text);
        return texts;
    }
    // Opens the combo of the first row and returns its items.
    std::vector<std::string> open(const std::function<void()>& body) {
        gui.frame(body);
        gui.click(kComboAt, body);  // opens on the release; the new popup is drawn a frame later
        gui.frame(body);
        return popupItems();
    }
    // Closes an open combo by a click on the window's empty lower part.
    void close(const std::function<void()>& body) { gui.click(ImVec2(600, 500), body); }
    // Opens the combo (unless it is open) and clicks the item that shows `text`.
    void choose(const std::string& text, const std::function<void()>& body) {
        gui.frame(body);
        if (popupLines().empty()) open(body);
        for (const TestUtil::DrawnLine& line : popupLines()) {
            if (line.text == text) {
                gui.click(ImVec2(line.start.x + 3, line.start.y + 6), body);
                gui.frame(body);
                return;
            }
        }
        ADD_FAILURE() << "no item " << text << " in\n" << TestUtil::all_drawn();
    }

    TestUtil::ImGuiHarness gui;
};

TEST_F(EntityRegisterPickers, EntityPickerSortsNoneAmongTheNamesAndWritesTheChoice) {
    Entity* b = add(root(), entity_record("b"));
    Entity* a = add(root(), entity_record("A"));
    root().getSettings()->id = "Zed";
    frame();
    Uuid selected;
    int changed = 0;
    std::function<bool(Entity*)> filter;
    auto body = [&] { changed += reg().drawEntityCombo("Entity", selected, filter); };

    gui.frame(body);
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"Entity", "None"}));  // the nil selection is "None"
    // One scene: no brackets, so "None" takes its byte-wise place ("A" < "None" < "Zed" < "b").
    EXPECT_EQ(open(body), (std::vector<std::string>{"A", "None", "Zed", "b"}));

    choose("Zed", body);
    EXPECT_EQ(selected, root().getUuid());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"Entity", "Zed"}));
    choose("None", body);
    EXPECT_TRUE(selected.isNil());
    EXPECT_EQ(changed, 2);

    // The filter leaves items out; a selection it leaves out (or that is no entity) shows nothing
    // and is kept as it is.
    filter = [](Entity* e) { return e->getName() == "b"; };
    EXPECT_EQ(open(body), (std::vector<std::string>{"None", "b"}));
    close(body);
    for (const Uuid& missing : {a->getUuid(), Uuid::generate()}) {
        selected = missing;
        gui.frames(2, body);
        EXPECT_EQ(rowTexts(), std::vector<std::string>{"Entity"});
        EXPECT_EQ(selected, missing);
    }
    EXPECT_EQ(changed, 2);
    choose("b", body);
    EXPECT_EQ(selected, b->getUuid());
    EXPECT_EQ(changed, 3);
}

TEST_F(EntityRegisterPickers, WithSeveralScenesNoneComesFirstInEveryPicker) {
    add(root(), entity_record("Rig"));
    root().getSettings()->id = "Stage";
    const Uuid first = activeScene().getUuid();
    scenes().addScene();
    frame();
    const Uuid second = activeScene().getUuid();
    ASSERT_NE(first, second);

    Uuid scene, entity;
    std::function<bool(const Uuid&)> sceneFilter;
    auto scenesBody = [&] { reg().drawSceneCombo("Scene", scene, sceneFilter); };
    // Scenes by name ("Scene 2" is the unnamed second one), after "None".
    EXPECT_EQ(open(scenesBody), (std::vector<std::string>{"None", "Scene 2", "Stage"}));
    close(scenesBody);
    choose("Scene 2", scenesBody);
    EXPECT_EQ(scene, second);
    sceneFilter = [&](const Uuid& id) { return id != second; };  // e.g. every scene but one's own
    EXPECT_EQ(open(scenesBody), (std::vector<std::string>{"None", "Stage"}));
    close(scenesBody);
    EXPECT_EQ(rowTexts(), std::vector<std::string>{"Scene"});  // the chosen scene is no longer offered

    // Every entity label begins with "[scene] ", which sorts after "None".
    auto entitiesBody = [&] { reg().drawEntityCombo("Entity", entity); };
    const std::vector<std::string> items = open(entitiesBody);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], "None");
    EXPECT_TRUE(std::is_sorted(items.begin() + 1, items.end())) << TestUtil::all_drawn();
    EXPECT_NE(std::find(items.begin(), items.end(), "[Stage] Rig"), items.end());
    close(entitiesBody);
}

TEST_F(EntityRegisterPickers, CapturePickerListsCapturesByDisplayName) {
    TestUtil::CapturingEntity* cam = TestUtil::add_capture_owner(engine_, root(), "Cam");
    cam->addStream(0, "Right", "RTSP");
    cam->addStream(1, "Left", "RTSP");
    TestUtil::CapturingEntity* board = TestUtil::add_capture_owner(engine_, root(), "Board");
    board->addStream(0, "", "V4L2");
    frame();

    Uuid selected;
    int changed = 0;
    std::function<bool(VideoCaptureBase*)> filter;
    auto body = [&] { changed += reg().drawVideoCaptureCombo("Capture", selected, filter); };
    EXPECT_EQ(open(body), (std::vector<std::string>{"None", "Board (V4L2)", "Cam:Left (RTSP)", "Cam:Right (RTSP)"}));
    close(body);

    choose("Cam:Left (RTSP)", body);
    EXPECT_EQ(selected, cam->captureId(1));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"Capture", "Cam:Left (RTSP)"}));

    // A filter on the capture itself, e.g. every capture but the panel's own.
    filter = [board](VideoCaptureBase* c) { return c != board->handle(0); };
    EXPECT_EQ(open(body), (std::vector<std::string>{"None", "Cam:Left (RTSP)", "Cam:Right (RTSP)"}));
    close(body);

    // A capture that goes is no longer offered, at once; its id stays until the user picks.
    reg().unregisterEntity(cam->captureId(1));
    gui.frames(2, body);
    EXPECT_EQ(rowTexts(), std::vector<std::string>{"Capture"});
    EXPECT_EQ(selected, cam->captureId(1));
    EXPECT_EQ(changed, 1);
}

}  // namespace
}  // namespace Mirn
