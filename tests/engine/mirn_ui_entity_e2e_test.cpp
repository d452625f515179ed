// Entity editing in the real mirn_ui process, driven with synthetic keys (xdotool's XTEST
// events) on an X server of the test's own: copy and paste of the selected entity, Delete and
// Ctrl+Z, each seen in the project file that Ctrl+S writes. Generous waits: CI may have two
// loaded cores.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;

using TestUtil::log_text;
using TestUtil::MirnUi;
using TestUtil::wait_for;

class MirnUiEntityEditing : public MirnUi {
protected:
    bool xdotool(const std::string& args) const {
        const std::string command = "DISPLAY=" + ownDisplay_->display() + " xdotool " + args + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    // A key chord held for a while (a software-rendered frame can take longer than a bare tap,
    // and a key counts as pressed when a frame sees it down), then time for the frames that
    // carry it out.
    void key(const char* chord) {
        ASSERT_TRUE(xdotool(std::string("keydown ") + chord)) << "xdotool keydown " << chord;
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(xdotool(std::string("keyup ") + chord)) << "xdotool keyup " << chord;
        std::this_thread::sleep_for(700ms);
    }
    // The children of the scene's first entity in the project file, once Ctrl+S wrote the count
    // asked for; -1 when it did not within the wait.
    int savedChildrenOfRig(int expected) {
        int found = -1;
        const bool ok = wait_for(
            [&] {
                Option<Config::ProjectSettings> saved = Config::ProjectSettings::New::load(project_.c_str());
                if (!saved || saved.value.scene_manager.scenes.empty()) return false;
                const auto& rootChildren = saved.value.scene_manager.scenes[0].root_entity.children;
                if (rootChildren.size() != 1 || rootChildren[0].id != "Rig") return false;
                found = static_cast<int>(rootChildren[0].children.size());
                if (found > 0) pastedUuid_ = rootChildren[0].children[0].uuid;
                return found == expected;
            },
            20);
        return ok ? found : -1;
    }
    std::string project_;
    Uuid pastedUuid_;
};

TEST_F(MirnUiEntityEditing, CopyPasteDeleteAndUndoByKeyboardReachTheSavedProject) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    // The interface shown (a settings file of the test's own), and a project whose only entity
    // becomes the selection when it loads (the first leaf of the tree).
    std::filesystem::create_directories(path_directory(conf()));
    ASSERT_TRUE(Config::MirnSettings().save(conf().c_str(), false));
    Config::ProjectSettings project;
    Config::SceneSettings scene;
    scene.scene_id = 0;
    Config::EntitySettings rig;
    rig.id = "Rig";
    scene.root_entity.children.push_back(rig);
    project.scene_manager.scenes.push_back(scene);
    project_ = root_ + "/entities.tproj";
    ASSERT_TRUE(project.save(project_.c_str(), false));

    ASSERT_TRUE(startOnOwnDisplay({project_})) << "Xvfb could not be started";
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << log_text(data_);
    ASSERT_TRUE(wait_for([this] { return log_text(data_).find("Loaded 1 scenes from the project") != std::string::npos; }, 30))
        << log_text(data_);
    // Keyboard focus follows the pointer without a window manager.
    ASSERT_TRUE(xdotool("mousemove 60 700"));
    std::this_thread::sleep_for(500ms);

    // Ctrl+C, Ctrl+V: a copy of the rig under the rig, with a Uuid of its own.
    key("ctrl+c");
    key("ctrl+v");
    key("ctrl+s");
    ASSERT_EQ(savedChildrenOfRig(1), 1) << log_text(data_);
    EXPECT_NE(pastedUuid_, rig.uuid);
    const Uuid pasted = pastedUuid_;

    // Delete removes the pasted entity (the selection after the paste).
    key("Delete");
    key("ctrl+s");
    EXPECT_EQ(savedChildrenOfRig(0), 0) << log_text(data_);

    // Ctrl+Z brings it back as it was.
    key("ctrl+z");
    key("ctrl+s");
    EXPECT_EQ(savedChildrenOfRig(1), 1) << log_text(data_);
    EXPECT_EQ(pastedUuid_, pasted);
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
