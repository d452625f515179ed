// Entity editing through the interface, in real Dear ImGui frames over an engine with scenes and
// the undo history: the Edit menu, the bar under the entity tree and the node's context menu
// add, copy, paste and delete entities in the live scene and its project record, and the Edit
// menu's Undo brings the earlier scene back. Between GUI frames the engine runs its frames as
// the render loop does, so the one-frame delay of the scene events is exercised for real.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "entity/entity_factory.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "gui/gui_parameters.h"
#include "gui/imgui_harness.h"
#include "gui/manager/gui_entity_editor.h"
#include "gui/manager/gui_manager.h"
#include "interface_engine_config.h"
#include "math/mat4.h"
#include "scene/camera_requests.h"
#include "scene/entity_clipboard.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "services/undo_history.h"
#include "support/gl_test_context.h"
#include "support/test_support.h"
#include "utils/file.h"

namespace Mirn {
namespace {

using TestUtil::ImGuiHarness;

constexpr const char* kEntityItem = "\xEE\x81\xA1" "Entity";

class GuiEntityEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestUtil::ensure_render_thread();
        dir_ = TestUtil::make_temp_dir("gui_entity_editor");
        if (dir_.back() != '/') dir_ += '/';
        EngineConfig config = TestUtil::interface_engine_config(dir_);
        configure(config);
        if (HasFatalFailure() || IsSkipped()) return;
        engine_ = Engine::New::createWith(config);
        ASSERT_TRUE(engine_);
        engine_.connectServices();
        engine_.guiManager().initRenderThread(engine_);
        ImGui::GetIO().DisplaySize = ImVec2(1280, 1000);
        ImGui::SetClipboardText("");
        engineFrame();
        harness_.frame(body());  // the sidebar exists before its items are activated
    }
    void TearDown() override { engine_ = Engine(); }
    // What a fixture adds to the engine before it is made.
    virtual void configure(EngineConfig& /*config*/) {}

    std::function<void()> body() {
        return [this] { engine_.guiManager().drawInterface(); };
    }
    // One engine frame as the render loop runs it: project requests, then the update.
    void engineFrame() {
        engine_.processProjectChangeRequest(nullptr, nullptr, nullptr, false);
        engine_.update(Ray(), Ray(), PointerButtons());
    }
    // A GUI frame followed by an engine frame.
    void step() {
        harness_.frame(body());
        engineFrame();
    }
    Scene& scene() { return *engine_.sceneManager().getActiveScene(); }
    Entity& root() { return *scene().getRootEntity(); }
    Config::EntitySettings& rootRecord() { return engine_.projectSettings().scene_manager.scenes.front().root_entity; }

    static ImGuiID sidebar_id(std::initializer_list<const char*> scopes) {
        return ImGuiHarness::idInWindow(kSidebarWindowName, scopes);
    }
    // Chooses an item of the open menu window (##Menu_00 the menu, ##Menu_01 its submenu).
    void chooseIn(const char* menuWindow, const char* item) {
        ImGuiWindow* menu = ImGui::FindWindowByName(menuWindow);
        ASSERT_NE(menu, nullptr) << menuWindow;
        ASSERT_TRUE(menu->Active) << menuWindow;
        harness_.activate(ImHashStr(item, 0, menu->ID), body());
    }
    // Edit > item, then the engine frame in which its event becomes visible and the GUI frame
    // (with its engine frame) that carries it out.
    void edit(const char* item) {
        harness_.activate(sidebar_id({"##menubar", "Edit"}), body());
        chooseIn("##Menu_00", item);
        engineFrame();
        step();
    }
    // Edit > Add Child Entity > the entry.
    void addThroughEditMenu(const char* entry) {
        harness_.activate(sidebar_id({"##menubar", "Edit"}), body());
        chooseIn("##Menu_00", "Add Child Entity");
        chooseIn("##Menu_01", entry);
        engineFrame();
    }
    // Appends a named entity with its record under the parent.
    Entity* addNamed(Entity& parent, const char* name) {
        Config::EntitySettings record;
        record.id = name;
        std::unique_ptr<Entity> made = instantiate_entity(&engine_, &record, engine_.appKind());
        parent.addChildWithSettings(std::move(made), std::move(record));
        return parent.getChildren().back().get();
    }
    // The pointer's position over the entity's tree node at column x, found by moving the
    // pointer down the sidebar until the tree reports the node under it.
    ImVec2 nodeAt(const Entity* entity, float x) {
        for (float y = 0; y < 600; y += 2) {
            harness_.mouseMove(ImVec2(x, y));
            harness_.frame(body());
            if (scene().guiParameters().hovered == entity) return ImVec2(x, y + 3);
        }
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ADD_FAILURE() << "no tree node found for " << entity->getName() << " hovered window "
                      << (g.HoveredWindow ? g.HoveredWindow->Name : "none");
        return ImVec2(-1, -1);
    }
    // Presses the left button at `from` and moves to `to` in four frames, the button held.
    void pressAndMove(ImVec2 from, ImVec2 to) {
        harness_.forgetClicks();
        harness_.mouseMove(from);
        harness_.frame(body());
        harness_.mouseButton(true);
        harness_.frame(body());
        for (int i = 1; i <= 4; ++i) {
            const float t = float(i) / 4;
            harness_.mouseMove(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
            harness_.frame(body());
        }
    }
    // The bar's "Add Child" button, then the entry of its popup.
    void addThroughBar(const char* entry) {
        harness_.activate(sidebar_id({"\xEE\x85\x87 Add Child"}), body());
        char name[32];
        std::snprintf(name, sizeof(name), "##Popup_%08x", sidebar_id({kAddMenuPopupId}));
        chooseIn(name, entry);
    }
    // In the program's own file dialog: the first row of the list (named `file`), then "Ok".
    void chooseFirstRow(const char* title, const char* file) {
        harness_.frames(2, body());
        ImGuiWindow* modal = ImGui::FindWindowByName(title);
        ASSERT_NE(modal, nullptr) << title;
        ASSERT_FALSE(modal->DC.ChildWindows.empty());
        const int index = 0;
        harness_.activate(ImHashStr(file, 0, ImHashData(&index, sizeof index, modal->DC.ChildWindows[0]->ID)), body());
        harness_.activate(ImHashStr("Ok", 0, modal->ID), body());
    }
    std::vector<Uuid> childUuids() {
        std::vector<Uuid> out;
        for (const auto& c : root().getChildren()) out.push_back(c->getUuid());
        return out;
    }
    std::vector<Uuid> recordChildUuids() {
        std::vector<Uuid> out;
        for (const auto& c : rootRecord().children) out.push_back(c.uuid);
        return out;
    }
    // Undo through the Edit menu: the history restores in its frame, a structural restore is
    // applied as a project replacement in the next.
    void undo() {
        harness_.activate(sidebar_id({"##menubar", "Edit"}), body());
        chooseIn("##Menu_00", "Undo");
        engineFrame();
        engineFrame();
        step();
    }

    ImGuiHarness harness_;
    std::string dir_;
    Engine engine_;
};

TEST_F(GuiEntityEditorTest, AddCopyPasteAndDeleteChangeTheSceneAndUndoRestoresEachStep) {
    scene().setSelectedEntity(&root());
    // "Paste Entity" is greyed while the clipboard holds anything but copied entity settings.
    ImGui::SetClipboardText("// Settings for something else\nid = \"x\";\n");
    edit("Paste Entity");
    engine_.raiseSceneEvent(kSceneEventPasteEntity);  // and the paste itself ignores such text
    engineFrame();
    step();
    EXPECT_TRUE(root().getChildren().empty());
    addThroughEditMenu(kEntityItem);
    ASSERT_EQ(root().getChildren().size(), 1u);
    Entity* added = root().getChildren()[0].get();
    EXPECT_EQ(scene().getSelectedEntity(), added);
    EXPECT_EQ(recordChildUuids(), childUuids());
    const std::vector<Uuid> afterAdd = childUuids();

    edit("Copy Entity");
    const std::string clip = ImGui::GetClipboardText();
    ASSERT_EQ(clip.rfind(kEntityClipboardHeader, 0), 0u) << clip;

    // Paste under the root: a new last child with a Uuid of its own, selected.
    scene().setSelectedEntity(&root());
    engineFrame();
    edit("Paste Entity");
    ASSERT_EQ(root().getChildren().size(), 2u);
    const Uuid pasted = root().getChildren()[1]->getUuid();
    EXPECT_NE(pasted, afterAdd[0]);
    EXPECT_EQ(scene().getSelectedEntity(), root().getChildren()[1].get());
    EXPECT_EQ(recordChildUuids(), childUuids());
    const std::vector<Uuid> afterPaste = childUuids();

    // Delete the pasted entity (the selection): it leaves both trees.
    edit("Delete Entity");
    engineFrame();
    EXPECT_EQ(childUuids(), afterAdd);
    EXPECT_EQ(recordChildUuids(), afterAdd);
    EXPECT_EQ(scene().getSelectedEntity(), nullptr);

    // Undo walks back: the deleted entity returns, then the paste and the add are undone.
    undo();
    EXPECT_EQ(childUuids(), afterPaste);
    EXPECT_EQ(recordChildUuids(), afterPaste);
    undo();
    EXPECT_EQ(childUuids(), afterAdd);
    undo();
    EXPECT_TRUE(childUuids().empty());
    EXPECT_TRUE(rootRecord().children.empty());
}

TEST_F(GuiEntityEditorTest, CutMovesTheEntityToTheClipboardAndPasteBringsItBackElsewhere) {
    scene().setSelectedEntity(&root());
    addThroughEditMenu(kEntityItem);
    addThroughEditMenu(kEntityItem);  // the first added is selected: the second goes below it
    ASSERT_EQ(root().getChildren().size(), 1u);
    Entity* first = root().getChildren()[0].get();
    ASSERT_EQ(first->getChildren().size(), 1u);
    const Uuid inner = first->getChildren()[0]->getUuid();
    first->getChildren()[0]->getSettings()->id = "inner";

    edit("Cut Entity");  // the selection is the inner entity
    engineFrame();
    EXPECT_TRUE(first->getChildren().empty());
    EXPECT_TRUE(rootRecord().children[0].children.empty());

    scene().setSelectedEntity(&root());
    engineFrame();
    edit("Paste Entity");
    ASSERT_EQ(root().getChildren().size(), 2u);
    EXPECT_EQ(root().getChildren()[1]->getName(), "inner");
    // The cut entity no longer stands in the project, so its Uuid is free again.
    EXPECT_EQ(root().getChildren()[1]->getUuid(), inner);
}

TEST_F(GuiEntityEditorTest, TheAddMenuGivesEachKindItsStartingSettings) {
    struct Case {
        const char* entry;
        Config::EntityType type;
        Vec3 position;
    };
    const Case cases[] = {
        {"\xEE\x81\xA1" "Entity", Config::EntityType::entity, Vec3{0, 0, 0}},
        {"\xEE\xA1\xBC" "2D Image", Config::EntityType::image, Vec3{0, 0, -3}},
        {"\xEF\x80\xB1" "Text", Config::EntityType::text, Vec3{0, 0, -0.5f}},
        {"\xEE\xA3\xB8" "Remote Streamer", Config::EntityType::remote_streamer, Vec3{1.4f, 0.6f, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        scene().setSelectedEntity(&root());
        engineFrame();
        addThroughBar(c.entry);
        ASSERT_FALSE(root().getChildren().empty());
        const Config::EntitySettings& made = *root().getChildren().back()->getSettings();
        EXPECT_EQ(made.type, c.type);
        EXPECT_EQ(made.position.x, c.position.x);
        EXPECT_EQ(made.position.y, c.position.y);
        EXPECT_EQ(made.position.z, c.position.z);
        EXPECT_EQ(scene().getSelectedEntity(), root().getChildren().back().get());
    }
    // Every entity made from the menu has a Uuid of its own.
    const std::vector<Uuid> ids = childUuids();
    for (size_t i = 0; i < ids.size(); ++i) {
        for (size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
    }
}

// A first step needs no selection: with nothing selected the bar's "Add Child" adds under the
// scene's root, and the entity made becomes the selection.
TEST_F(GuiEntityEditorTest, AddChildWithNothingSelectedAddsUnderTheRoot) {
    scene().setSelectedEntity(nullptr);
    engineFrame();
    ASSERT_TRUE(root().getChildren().empty());
    addThroughBar(kEntityItem);
    engineFrame();
    ASSERT_EQ(root().getChildren().size(), 1u);
    EXPECT_EQ(rootRecord().children.size(), 1u);
    EXPECT_EQ(scene().getSelectedEntity(), root().getChildren().front().get());
}

// A scene root whose record made no entity cannot keep children: adding and pasting are greyed
// and a paste event does nothing (instead of failing an assertion).
TEST_F(GuiEntityEditorTest, ARootWithoutSettingsTakesNoChildren) {
    Config::EntitySettings copied;
    std::string text;
    ASSERT_TRUE(entity_clipboard_text(copied, &text));
    ImGui::SetClipboardText((std::string(kEntityClipboardHeader) + text).c_str());

    scene().setRootEntity(std::make_unique<Entity>(&engine_, nullptr));
    scene().setSelectedEntity(&root());
    EXPECT_FALSE(can_take_children(root()));
    EXPECT_EQ(draw_add_entity_menu(engine_, root(), [](const char*, bool) { return true; }), nullptr);

    harness_.activate(sidebar_id({"##menubar", "Edit"}), body());
    ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
    ASSERT_NE(menu, nullptr);
    // Greyed items do nothing when activated.
    harness_.activate(ImHashStr("Paste Entity", 0, menu->ID), body());
    harness_.activate(ImHashStr("Add Child Entity", 0, menu->ID), body());
    EXPECT_EQ(ImGui::FindWindowByName("##Menu_01") != nullptr && ImGui::FindWindowByName("##Menu_01")->Active, false);
    engine_.raiseSceneEvent(kSceneEventPasteEntity);
    engineFrame();
    step();
    EXPECT_TRUE(root().getChildren().empty());
    EXPECT_EQ(paste_entity_from_clipboard(engine_, root(), true), nullptr);
}

// "Move Object To View" puts the entity's origin at the camera: its position is in the parent's
// frame, so a moved parent is taken out again.
TEST_F(GuiEntityEditorTest, MoveObjectToViewStoresThePositionInTheParentsFrame) {
    scene().setSelectedEntity(&root());
    addThroughEditMenu(kEntityItem);
    addThroughEditMenu(kEntityItem);
    Entity* parent = root().getChildren()[0].get();
    Entity* child = parent->getChildren()[0].get();
    parent->getSettings()->position = Vec3{1, 2, 3};
    parent->getSettings()->scale = Vec3{2, 2, 2};
    engine_.cameraRequests().setPosition(Vec3{5, 4, 3});
    engineFrame();
    engineFrame();  // the camera request and the parent's world matrix are in place

    // The node's context menu, opened as a right click on the child's node would.
    ImGuiWindow* sidebar = ImGui::FindWindowByName(kSidebarWindowName);
    ASSERT_NE(sidebar, nullptr);
    const Entity* rootPtr = &root();
    ImGuiID id = ImHashData(&rootPtr, sizeof(rootPtr), sidebar->ID);
    id = ImHashStr("##entity_node", 0, id);
    ImGuiID parentScope = ImHashData(&parent, sizeof(parent), id);
    parentScope = ImHashStr("##entity_node", 0, parentScope);
    ImGuiID childScope = ImHashData(&child, sizeof(child), parentScope);
    childScope = ImHashStr("##entity_node", 0, childScope);  // an open node's items sit inside it
    const ImGuiID popup = ImHashStr(kEntityContextMenuId, 0, childScope);
    harness_.frame([&] {
        ImGui::OpenPopupEx(popup);
        engine_.guiManager().drawInterface();
    });
    char name[32];
    std::snprintf(name, sizeof(name), "##Popup_%08x", popup);
    chooseIn(name, "\xEE\x95\xA6 Move Object To View");
    engineFrame();

    const Vec3 local = child->getSettings()->position;
    EXPECT_NEAR(local.x, 2.0f, 1e-5f);  // (5 - 1) / 2
    EXPECT_NEAR(local.y, 1.0f, 1e-5f);  // (4 - 2) / 2
    EXPECT_NEAR(local.z, 0.0f, 1e-5f);
    const Mat4& world = child->getWorldMatrix();
    EXPECT_NEAR(world.m[12], 5.0f, 1e-4f);
    EXPECT_NEAR(world.m[13], 4.0f, 1e-4f);
    EXPECT_NEAR(world.m[14], 3.0f, 1e-4f);
}

// The tree with the mouse: a click on a node selects it and a second click clears the
// selection; dragging a node onto another makes it that node's first child, dragging it onto the
// left strip of a node puts it after that node; both trees follow.
TEST_F(GuiEntityEditorTest, ClicksSelectAndDragsMoveEntitiesInTheTree) {
    Entity* a = addNamed(root(), "A");
    Entity* b = addNamed(root(), "B");
    addNamed(*a, "A1");
    scene().clearSelection();
    harness_.frame(body());

    const ImVec2 atB = nodeAt(b, 70);
    harness_.click(atB, body());
    EXPECT_EQ(scene().getSelectedEntity(), b);
    harness_.click(atB, body());
    EXPECT_EQ(scene().getSelectedEntity(), nullptr);

    // Press on B, move over A (right of its sibling strip, on its label) and release: B becomes A's first child.
    const ImVec2 atA = nodeAt(a, 70);
    pressAndMove(atB, atA);
    EXPECT_EQ(scene().guiParameters().dragged, b);
    harness_.mouseButton(false);
    harness_.frame(body());
    EXPECT_EQ(scene().guiParameters().dragged, nullptr);
    ASSERT_EQ(root().getChildren().size(), 1u);
    ASSERT_EQ(a->getChildren().size(), 2u);
    EXPECT_EQ(a->getChildren()[0].get(), b);
    EXPECT_EQ(rootRecord().children[0].children[0].id, "B");
    EXPECT_EQ(rootRecord().children[0].children[1].id, "A1");

    // Drag B back out onto the left strip of A: after A, under the root.
    harness_.frame(body());
    const ImVec2 fromB = nodeAt(b, 70);
    // A child of the root starts one indent in from the window's padding.
    const ImVec2 stripOfA = nodeAt(a, ImGui::GetStyle().WindowPadding.x + ImGui::GetStyle().IndentSpacing + 6);
    pressAndMove(fromB, stripOfA);
    EXPECT_TRUE(scene().guiParameters().dropBetween);
    harness_.mouseButton(false);
    harness_.frame(body());
    ASSERT_EQ(root().getChildren().size(), 2u);
    EXPECT_EQ(root().getChildren()[1].get(), b);
    EXPECT_EQ(rootRecord().children[1].id, "B");
    EXPECT_EQ(a->getChildren().size(), 1u);
}

// The root's "Close all nodes" icon closes every node but those on the path to the selection;
// "Open all nodes" opens them again.
TEST_F(GuiEntityEditorTest, CloseAllKeepsThePathToTheSelectionOpen) {
    Entity* a = addNamed(root(), "A");
    Entity* a1 = addNamed(*a, "A1");
    addNamed(*a1, "A11");
    Entity* b = addNamed(root(), "B");
    addNamed(*b, "B1");
    scene().setSelectedEntity(a1);
    harness_.frames(2, body());
    ASSERT_TRUE(a->treeNodeOpen && a1->treeNodeOpen && b->treeNodeOpen);

    ImGuiWindow* sidebar = ImGui::FindWindowByName(kSidebarWindowName);
    ASSERT_NE(sidebar, nullptr);
    const Entity* rootPtr = &root();
    const ImGuiID rootScope = ImHashStr("##entity_node", 0, ImHashData(&rootPtr, sizeof(rootPtr), sidebar->ID));
    const ImGuiID toggle = ImHashStr("##open_close", 0, rootScope);
    EXPECT_EQ(scene().guiParameters().expandButtonTooltip(), std::string("Close all nodes"));
    harness_.activate(toggle, body());
    harness_.frame(body());
    EXPECT_TRUE(a->treeNodeOpen);  // on the path to the selection
    EXPECT_FALSE(b->treeNodeOpen);
    EXPECT_FALSE(a1->treeNodeOpen);  // the selection's own node closes
    EXPECT_EQ(scene().guiParameters().expandButtonTooltip(), std::string("Open all nodes"));

    harness_.activate(toggle, body());
    harness_.frame(body());
    EXPECT_TRUE(b->treeNodeOpen);
    EXPECT_TRUE(a1->treeNodeOpen);
}

// File > Export > Scene writes the active scene as a scene file; File > Import > Scene reads it
// back (off the frame, added at the next frame's project requests) as a new scene (the project's
// scene has entities), active, with Uuids of its own.
TEST_F(GuiEntityEditorTest, ExportAndImportAScene) {
    root().getSettings()->id = "Stage";
    const Uuid rig = addNamed(root(), "Rig")->getUuid();
    engine_.setProjectPath(dir_ + "show.tproj");  // the dialogs start in the project's folder
    const std::string file = dir_ + "stage.tscene";
    TestUtil::write_text(file, "");  // the one row of the dialog's list

    harness_.activate(sidebar_id({"##menubar", "File"}), body());
    chooseIn("##Menu_00", "Export");
    chooseIn("##Menu_01", "  Scene");
    chooseFirstRow("Export scene", "stage.tscene");
    Option<Config::EntitySettings> written = Config::EntitySettings::New::load(file.c_str());
    ASSERT_TRUE(written) << read_entire_text_file(file);
    EXPECT_EQ(written.value.id, "Stage");
    ASSERT_EQ(written.value.children.size(), 1u);
    EXPECT_EQ(written.value.children[0].uuid, rig);

    harness_.activate(sidebar_id({"##menubar", "File"}), body());
    chooseIn("##Menu_00", "Import");
    chooseIn("##Menu_01", "  Scene");
    chooseFirstRow("Import scene", "stage.tscene");
    EXPECT_EQ(engine_.sceneManager().getScenes().size(), 1u);
    engineFrame();
    ASSERT_EQ(engine_.sceneManager().getScenes().size(), 2u);
    Scene* imported = engine_.sceneManager().getScenes()[1].get();
    EXPECT_EQ(engine_.sceneManager().getActiveScene(), imported);
    ASSERT_EQ(imported->getRootEntity()->getChildren().size(), 1u);
    EXPECT_EQ(imported->getRootEntity()->getChildren()[0]->getName(), "Rig");
    EXPECT_NE(imported->getRootEntity()->getChildren()[0]->getUuid(), rig);
}

// The scene panel adds a scene, which becomes active, and removes the active scene after its
// confirmation, the first scene becoming active again.
// File > Export > Template hands the chosen file to the engine, which writes the template there.
TEST_F(GuiEntityEditorTest, ExportATemplate) {
    addNamed(root(), "Rig")->getSettings()->is_template = true;  // a template entity is written
    engine_.setProjectPath(dir_ + "show.tproj");
    const std::string file = dir_ + "show.ttemplate";
    TestUtil::write_text(file, "");
    harness_.activate(sidebar_id({"##menubar", "File"}), body());
    chooseIn("##Menu_00", "Export");
    chooseIn("##Menu_01", "  Template");
    chooseFirstRow("Export template", "show.ttemplate");
    EXPECT_NE(read_entire_text_file(file).find("Rig"), std::string::npos) << read_entire_text_file(file);
}

TEST_F(GuiEntityEditorTest, TheScenePanelAddsAndRemovesScenes) {
    SceneManager& scenes = engine_.sceneManager();
    ASSERT_EQ(scenes.getScenes().size(), 1u);
    const Scene* first = scenes.getActiveScene();
    harness_.activate(sidebar_id({kScenesHeaderId, kScenesHeaderId}), body());
    harness_.activate(sidebar_id({"Add Scene"}), body());
    EXPECT_EQ(scenes.getScenes().size(), 2u);
    EXPECT_EQ(engine_.projectSettings().scene_manager.scenes.size(), 2u);
    EXPECT_NE(scenes.getActiveScene(), first);

    harness_.activate(sidebar_id({"Remove"}), body());
    ImGuiWindow* modal = ImGui::FindWindowByName("Remove scene confirmation");
    ASSERT_NE(modal, nullptr);
    harness_.activate(ImHashStr("Cancel", 0, modal->ID), body());
    EXPECT_EQ(scenes.getScenes().size(), 2u);
    harness_.activate(sidebar_id({"Remove"}), body());
    harness_.activate(ImHashStr("Remove scene", 0, modal->ID), body());
    EXPECT_EQ(scenes.getScenes().size(), 1u);
    EXPECT_EQ(engine_.projectSettings().scene_manager.scenes.size(), 1u);
    EXPECT_EQ(scenes.getActiveScene(), first);
}

// Renaming a scene in the scene panel edits its root's name; while the text field has the
// keyboard, the program's own keys (Ctrl+Z of the undo history, the scene shortcuts) stay off.
TEST_F(GuiEntityEditorTest, RenamingASceneHoldsTheKeyboard) {
    EXPECT_TRUE(engine_.isKeyboardFreeForShortcuts());
    harness_.activate(sidebar_id({kScenesHeaderId, kScenesHeaderId}), body());
    harness_.activate(sidebar_id({"Rename Scenes"}), body());
    const Scene* first = &scene();
    ImGuiWindow* sidebar = ImGui::FindWindowByName(kSidebarWindowName);
    ASSERT_NE(sidebar, nullptr);
    ImGuiID field = ImHashData(&first, sizeof(first), sidebar_id({"Rename Scenes"}));
    field = ImHashStr("##input_text", 0, ImHashStr("Scene 1 Name", 0, field));
    // A click in the field (found by moving the pointer down the value column) starts the edit.
    ImVec2 at(-1, -1);
    for (float y = 0; y < 1000 && at.y < 0; y += 2) {
        harness_.mouseMove(ImVec2(200, y));
        harness_.frame(body());
        if (ImGui::GetCurrentContext()->HoveredId == field) at = ImVec2(200, y);
    }
    ASSERT_GE(at.y, 0) << "no rename field";
    harness_.click(at, body());
    harness_.typeText("Stage");
    harness_.frame(body());
    EXPECT_FALSE(engine_.isKeyboardFreeForShortcuts());
    harness_.pressKey(257, body());  // GLFW_KEY_ENTER, as the back-end maps it
    harness_.frames(2, body());
    EXPECT_TRUE(engine_.isKeyboardFreeForShortcuts());
    EXPECT_EQ(root().getName(), "Stage");
    EXPECT_EQ(engine_.sceneManager().getSceneName(scene().getIndex(), false), "Stage");
}

// The streamer edition streams a scene of its own: switching it on takes the active scene.
TEST_F(GuiEntityEditorTest, TheStreamerChoosesItsStreamScene) {
    engine_.setAppKind(ApplicationType::Streamer);
    SceneManager& scenes = engine_.sceneManager();
    const SceneId first = scenes.getActiveSceneIndex();
    harness_.activate(sidebar_id({kScenesHeaderId, kScenesHeaderId}), body());
    harness_.activate(sidebar_id({"Stream-Scene Control"}), body());
    EXPECT_FALSE(scenes.isStreamSceneEnabled());
    harness_.activate(sidebar_id({"Stream-Scene Control", "Enabled", "##checkbox"}), body());
    EXPECT_TRUE(scenes.isStreamSceneEnabled());
    EXPECT_EQ(scenes.getStreamSceneIndex(), first);
    // A second scene becomes active; the stream keeps the first.
    harness_.activate(sidebar_id({"Add Scene"}), body());
    EXPECT_NE(scenes.getActiveSceneIndex(), first);
    EXPECT_EQ(scenes.getStreamScene(), scenes.findSceneByIndex(first));
}

// The video kinds of the add menu make panorama videos (GL resources, so a GL context) whose own
// editors the property panel then draws frame after frame while the engine updates them.
class GuiVideoEditingTest : public GuiEntityEditorTest {
protected:
    void configure(EngineConfig& config) override {
        if (!gl_.ok()) GTEST_SKIP() << gl_.error();
        config.services.meshFactory = config.services.shaderFactory = config.services.textureFactory = true;
        config.placeholderTextures = true;
    }
    TestUtil::GlTestContext gl_;
};

// Every kind of the Add Child menu added, its first field (the position, or the colour where a
// layout places it) dragged, then two Ctrl+Z: the project is the one before the addition, byte
// for byte, whatever the engine and the new entity filled in meanwhile. The history is driven as a
// station's is, the operator acting in the frames of the addition and of the drag only.
class GuiAddChildUndoTest : public GuiEntityEditorTest {
protected:
    // The history is the test's own, with the operator's acts it says.
    void configure(EngineConfig& config) override { config.services.undoHistory = false; }
    void historyFrame(bool acted, int32_t undos = 0) {
        engineFrame();
        UndoHistory::Input input;
        input.now_s = now_ += 0.1;
        input.operatorActed = acted;
        input.undo = undos;
        input.replacementPending = engine_.isProjectSettingsChangePending();
        input.settling = engine_.isProjectSettingsChangeSettling();
        history_.update(engine_.projectSettings(), input,
                        [this](const Config::ProjectSettings& settings) { engine_.requestProjectSettingsChange(settings); });
    }
    void idle(int frames) {
        for (int i = 0; i < frames; ++i) historyFrame(false);
    }
    std::string saved() {
        std::string text;
        EXPECT_TRUE(engine_.projectSettings().saveToMemory(&text, false));
        return text;
    }
    UndoHistory history_ = UndoHistory::New::create();
    double now_ = 0;
};

TEST_F(GuiAddChildUndoTest, EveryKindAddedAndDraggedIsUndoneByTwoPressesToTheProjectBefore) {
    std::vector<std::string> labels;
    harness_.frame([&] {
        draw_add_entity_menu(engine_, root(), [&](const char* label, bool) {
            labels.emplace_back(label);
            return false;
        });
    });
    ASSERT_GE(labels.size(), 20u);
    idle(3);
    for (const std::string& label : labels) {
        SCOPED_TRACE(label);
        idle(3);
        ASSERT_TRUE(root().getChildren().empty());
        const std::string before = saved();
        Entity* added = nullptr;
        harness_.frame([&] {
            added = draw_add_entity_menu(engine_, root(), [&](const char* entry, bool enabled) { return enabled && entry == label; });
        });
        ASSERT_NE(added, nullptr);
        historyFrame(true);
        idle(6);  // what the entity and the engine fill in
        const bool locked = added->isTransformLocked();
        const float start = locked ? added->getSettings()->entity_color.x : added->getSettings()->position.x;
        for (int i = 1; i <= 5; ++i) {
            (locked ? added->getSettings()->entity_color.x : added->getSettings()->position.x) = start + 0.1f * float(i);
            historyFrame(true);
        }
        idle(6);
        historyFrame(true, 1);
        idle(6);
        historyFrame(true, 1);
        idle(8);
        EXPECT_TRUE(root().getChildren().empty()) << "the two undos kept the added entity";
        EXPECT_EQ(saved(), before) << "the project is not the one before the addition";
        // Whatever was left, the next kind starts from an empty root.
        while (!root().getChildren().empty()) {
            root().removeChild(root().getChildren().back().get());
            idle(2);
        }
    }
}

TEST_F(GuiVideoEditingTest, VideosFromTheAddMenuShowTheirEditors) {
    struct Case {
        const char* entry;
        Config::PanoramaVideoType type;
        float z;
    };
    const Case cases[] = {
        {"\xEF\x85\x92" "2D Video", Config::PanoramaVideoType::flat_video_config, -3},
        {"\xEE\xA1\xB7" "Equirectangular Video", Config::PanoramaVideoType::equirectangular_video_config, 0},
        {"\xEE\x90\x8E" "Stitched Video", Config::PanoramaVideoType::panorama_video_config, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        scene().setSelectedEntity(&root());
        engineFrame();
        addThroughBar(c.entry);
        ASSERT_FALSE(root().getChildren().empty());
        Entity* video = root().getChildren().back().get();
        EXPECT_EQ(scene().getSelectedEntity(), video);
        const Config::EntitySettings& made = *video->getSettings();
        EXPECT_EQ(made.type, Config::EntityType::panorama_video);
        EXPECT_EQ(made.typeData.panorama_video().pv.type, c.type);
        EXPECT_EQ(made.position.z, c.z);
        for (int i = 0; i < 3; ++i) step();  // its editor drawn, the entity updated
        EXPECT_EQ(scene().getSelectedEntity(), video);
    }
    EXPECT_EQ(root().getChildren().size(), 3u);
}

}  // namespace
}  // namespace Mirn
