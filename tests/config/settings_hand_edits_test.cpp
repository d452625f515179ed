// What a user writes into mirn.conf by hand and the station's next write would drop: a choice
// value that is none of its field's (misspelt, or a newer build's), and comments. Each is said
// and the file is kept as mirn.conf.bad-<stamp>, its text whole, before that write.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/application_settings.h"
#include "generated_settings/mirn_settings.h"
#include "log_capture.h"
#include "support/test_support.h"

namespace Mirn::Config {
namespace hand_edits_test {

// A settings file of `text` in a folder of its own, and what the folder holds once the writer's
// step before a write (keep_refused_settings_file) has run; `path` gets the file's path.
struct HandEdit {
    std::string path;
    bool mayWrite = false;
    std::vector<std::string> after;  // file names in the folder, sorted

    explicit HandEdit(const std::string& text) {
        const std::string dir = TestUtil::make_temp_dir("hand_edit");
        path = dir + "/mirn.conf";
        TestUtil::write_text(path, text);
    }
    void beforeWrite() {
        mayWrite = keep_refused_settings_file(path);
        after.clear();
        for (const auto& entry : std::filesystem::directory_iterator(path_directory(path))) {
            after.push_back(path_directory(path) + "/" + entry.path().filename().string());
        }
        std::sort(after.begin(), after.end());
    }
    static std::string path_directory(const std::string& file) { return file.substr(0, file.rfind('/')); }
};

TEST(MirnSettingsHandEdits, AChoiceValueThatIsNoneOfItsFieldsIsSaidWithItsLineAndKept) {
    const std::string text =
        "config : {\n  gui_color_mode : \"monochrom\";\n  window : { window_mode : \"windowed\"; width : 800; };\n"
        "  log : { filters : ( { module : \"tls\"; level : \"loud\"; } ); };\n};\n";
    HandEdit edit(text);
    LogCapture log;
    bool unknown = false;
    const Option<MirnSettings> read = read_application_settings(edit.path, &unknown);
    ASSERT_TRUE(read.hasValue());
    EXPECT_TRUE(unknown);
    EXPECT_EQ(read.value.gui_color_mode, MirnSettings().gui_color_mode);
    EXPECT_EQ(read.value.window.width, 800);
    for (const std::string& said : {edit.path + ":2: \"monochrom\" is no value of the setting \"gui_color_mode\"",
                                    edit.path + ":4: \"loud\" is no value of the setting \"log.filters[0].level\""}) {
        EXPECT_TRUE(log.has(said, "warn")) << said << "\n" << log.dump();
    }
    EXPECT_EQ(log.count("is no value of the setting"), 2) << log.dump();  // "windowed" is one
    EXPECT_EQ(settings_file_kind(edit.path), SettingsFileKind::unknown_names);
    edit.beforeWrite();
    EXPECT_TRUE(edit.mayWrite);
    ASSERT_EQ(edit.after.size(), 1u);
    EXPECT_EQ(edit.after[0].rfind(edit.path + ".bad-", 0), 0u) << edit.after[0];
    EXPECT_EQ(TestUtil::read_text(edit.after[0]), text);
}

// Comments in every form libconfig reads are kept once; a '#' or "//" inside a string is none,
// and the station's own file holds none.
TEST(MirnSettingsHandEdits, AFileWithCommentsIsKeptOnceBeforeTheWriteThatDropsThem) {
    struct Case {
        const char* text;
        bool comment;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"config : {\n  log : { use_syslog : true; # the share's syslog\n  };\n};\n", true},
             {"// set by the site\nconfig : { log : { use_syslog : true; }; };\n", true},
             {"config : { /* old: 1024 */ log : { use_syslog : true; }; };\n", true},
             {"config : { last_file_path : \"a#b//c/*d\\\"#\"; };\n", false},
         }) {
        SCOPED_TRACE(c.text);
        HandEdit edit(c.text);
        ASSERT_EQ(settings_file_kind(edit.path), SettingsFileKind::settings);
        LogCapture log;
        edit.beforeWrite();
        EXPECT_TRUE(edit.mayWrite);
        if (!c.comment) {
            EXPECT_EQ(edit.after, std::vector<std::string>{edit.path});
            EXPECT_EQ(log.count("is kept as"), 0) << log.dump();
            continue;
        }
        ASSERT_EQ(edit.after.size(), 1u);
        const std::string kept = edit.after[0];
        EXPECT_EQ(kept.rfind(edit.path + ".bad-", 0), 0u) << kept;
        EXPECT_EQ(TestUtil::read_text(kept), c.text);
        EXPECT_TRUE(log.has("The settings file with comments, which the station's writes do not keep, is kept as " +
                                kept + "; the settings in use are written to " + edit.path,
                            "warn"))
            << log.dump();
        // The write that follows has none: the next one keeps nothing.
        ASSERT_TRUE(MirnSettings().save(edit.path.c_str(), true));
        edit.beforeWrite();
        EXPECT_EQ(edit.after.size(), 2u);
    }
}

}  // namespace hand_edits_test
}  // namespace Mirn::Config
