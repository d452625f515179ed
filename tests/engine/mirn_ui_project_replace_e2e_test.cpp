// Save As and Convert Recording to Live in the real mirn_ui, onto a project file that is there:
// in the save dialog a click on a listed project fills in its name, so the station asks before
// either replaces it, and a recording's own project (the first file its folder lists) is never
// the conversion's target. The system's save dialog is a stand-in zenity that answers the path
// the test wrote last; the questions are answered with Escape and Enter as an operator does.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace project_replace_test {

using TestUtil::log_text;
using TestUtil::wait_for;

class MirnUiProjectReplace : public TestUtil::MirnUi {
protected:
    void SetUp() override {
        TestUtil::MirnUi::SetUp();
        if (IsSkipped()) return;
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
        Config::MirnSettings settings;
        window_.applyTo(settings, TestUtil::kInterfaceWindow);
        ASSERT_TRUE(create_directories(path_directory(conf())));
        ASSERT_TRUE(settings.save(conf().c_str(), true));
        const std::string bin = root_ + "/bin";
        ASSERT_TRUE(create_directories(bin));
        answer_ = root_ + "/answer.txt";
        {
            std::ofstream script(bin + "/zenity");
            script << "#!/bin/sh\ncat '" << answer_ << "'\n";
        }
        std::filesystem::permissions(bin + "/zenity", std::filesystem::perms::owner_all);
        spawnOptions_.env = {"PATH=" + bin + ":/usr/bin:/bin"};
    }
    // The stand-in dialog's next answer.
    void answer(const std::string& path) const { TestUtil::write_text(answer_, path + "\n"); }
    // Whether the log after `from` holds `what` within `seconds`.
    bool logged(const std::string& what, size_t from, double seconds = 30) const {
        return wait_for([&] { return log_text(data_).find(what, from) != std::string::npos; }, seconds);
    }
    // A key tapped into the station's window (held for a few frames, as the station reads keys per frame).
    bool tap(const std::string& key) const {
        return pointAt(900, 500) && xdotool("keydown " + key + " sleep 0.3 keyup " + key);
    }
    // File > Convert Recording to Live..., found on the open menu by its text.
    bool convertFromTheMenu() {
        if (!click(23, 13)) return false;
        const std::optional<int32_t> row = lineOf("Convert Recording to Live...", 12, 265);
        return row && click(80, *row);
    }
    std::string answer_;
};

// A recording's project open (its flag `is_recorded` on). Convert to Live onto that very file is
// refused with a line naming it; onto another site's project it asks, and Escape leaves that file
// byte for byte; onto a new file it writes without a question. Save As onto that other project
// asks as well: Escape leaves it, Enter replaces it with the open project.
TEST_F(MirnUiProjectReplace, SaveAsAndConvertAskBeforeReplacingAProjectAndNeverTakeTheRecordingsOwn) {
    ASSERT_TRUE(create_directories(root_ + "/rec"));
    Config::ProjectSettings recording = TestUtil::project_of_text_scenes(10.0f, 1);
    recording.is_recorded = true;
    const std::string own = root_ + "/rec/raw_recording.tproj";
    ASSERT_TRUE(recording.save(own.c_str(), false));
    const std::string ownBytes = read_entire_text_file(own);
    Config::ProjectSettings site = TestUtil::project_of_text_scenes(3.0f, 2);
    const std::string other = root_ + "/site.tproj";
    ASSERT_TRUE(site.save(other.c_str(), false));
    const std::string otherBytes = read_entire_text_file(other);

    ASSERT_TRUE(startOnOwnDisplay({own}));
    ASSERT_TRUE(logged("Loaded 1 scenes from the project", 0, 60)) << log_text(data_);

    // The recording's own project, as the dialog lists it first in the recording's folder.
    size_t from = log_text(data_).size();
    answer(own);
    ASSERT_TRUE(convertFromTheMenu());
    EXPECT_TRUE(logged("Did not convert the recording to a live project: " + own + " is the recording's own project",
                       from))
        << log_text(data_).substr(from);
    EXPECT_EQ(read_entire_text_file(own), ownBytes);

    // Another site's project: asked, kept with Escape.
    from = log_text(data_).size();
    answer(other);
    ASSERT_TRUE(convertFromTheMenu());
    ASSERT_TRUE(logged("The project file " + other + " already exists: asking before replacing it", from))
        << log_text(data_).substr(from);
    ASSERT_TRUE(wait_for([&] { return tap("Escape") && log_text(data_).find("Did not replace the project file " + other,
                                                                               from) != std::string::npos; },
                         30))
        << log_text(data_).substr(from);
    EXPECT_EQ(read_entire_text_file(other), otherBytes);

    // A new name: written at once.
    from = log_text(data_).size();
    answer(root_ + "/live");
    ASSERT_TRUE(convertFromTheMenu());
    ASSERT_TRUE(logged("Converted the recording to the live project " + root_ + "/live.tproj", from))
        << log_text(data_).substr(from);
    EXPECT_EQ(log_text(data_).find("asking before replacing", from), std::string::npos) << log_text(data_).substr(from);

    // Save As onto the other project: asked; Escape keeps it, Enter replaces it.
    for (const char* key : {"Escape", "Return"}) {
        SCOPED_TRACE(key);
        from = log_text(data_).size();
        answer(other);
        ASSERT_TRUE(pointAt(900, 500) && xdotool("keydown ctrl+shift+s sleep 0.3 keyup ctrl+shift+s"));
        ASSERT_TRUE(logged("The project file " + other + " already exists: asking before replacing it", from))
            << log_text(data_).substr(from);
        const std::string outcome = std::string(key) == "Escape" ? "Did not replace the project file " + other
                                                                 : "Replacing the project file " + other;
        ASSERT_TRUE(wait_for([&] { return tap(key) && log_text(data_).find(outcome, from) != std::string::npos; }, 30))
            << log_text(data_).substr(from);
        if (std::string(key) == "Escape") {
            EXPECT_EQ(read_entire_text_file(other), otherBytes);
        }
    }
    Option<Config::ProjectSettings> replaced = Config::ProjectSettings::New::load(other.c_str());
    ASSERT_TRUE(replaced.hasValue());
    EXPECT_TRUE(replaced.value.is_recorded);
    EXPECT_EQ(replaced.value.scene_manager.scenes.size(), 1u);
    EXPECT_EQ(read_entire_text_file(own), ownBytes);
    EXPECT_EQ(terminate(), 0);
}

}  // namespace project_replace_test
}  // namespace Mirn
