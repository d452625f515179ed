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

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        paths.push_back(dir + "/" + entry.path().filename().string());
    }
    return paths;
}

TEST(MirnSettingsHandEdits, AChoiceValueThatIsNoneOfItsFieldsIsSaidWithItsLineAndKept) {
    const std::string dir = TestUtil::make_temp_dir("choice_values");
    const std::string path = dir + "/mirn.conf";
    const std::string edit =
        "config : {\n  gui_color_mode : \"monochrom\";\n  window : { window_mode : \"windowed\"; width : 800; };\n"
        "  log : { filters : ( { module : \"tls\"; level : \"loud\"; } ); };\n};\n";
    TestUtil::write_text(path, edit);
    LogCapture log;
    bool unknown = false;
    const Option<MirnSettings> read = read_application_settings(path, &unknown);
    ASSERT_TRUE(read.hasValue());
    EXPECT_TRUE(unknown);
    EXPECT_EQ(read.value.gui_color_mode, MirnSettings().gui_color_mode);
    EXPECT_EQ(read.value.window.width, 800);
    EXPECT_TRUE(log.has(path + ":2: \"monochrom\" is no value of the setting \"gui_color_mode\"", "warn")) << log.dump();
    EXPECT_TRUE(log.has(path + ":4: \"loud\" is no value of the setting \"log.filters[0].level\"", "warn"))
        << log.dump();
    EXPECT_EQ(log.count("is no value of the setting"), 2) << log.dump();  // "windowed" is one
    EXPECT_EQ(settings_file_kind(path), SettingsFileKind::unknown_names);

    EXPECT_TRUE(keep_refused_settings_file(path));
    const std::vector<std::string> kept = files_in(dir);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind(path + ".bad-", 0), 0u) << kept[0];
    EXPECT_EQ(TestUtil::read_text(kept[0]), edit);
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
        const std::string dir = TestUtil::make_temp_dir("comments");
        const std::string path = dir + "/mirn.conf";
        TestUtil::write_text(path, c.text);
        ASSERT_EQ(settings_file_kind(path), SettingsFileKind::settings);
        LogCapture log;
        EXPECT_TRUE(keep_refused_settings_file(path));
        const std::vector<std::string> kept = files_in(dir);
        if (!c.comment) {
            EXPECT_EQ(kept, std::vector<std::string>{path});
            EXPECT_EQ(log.count("is kept as"), 0) << log.dump();
            continue;
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].rfind(path + ".bad-", 0), 0u) << kept[0];
        EXPECT_EQ(TestUtil::read_text(kept[0]), c.text);
        EXPECT_TRUE(log.has("The settings file with comments, which the station's writes do not keep, is kept as " +
                                kept[0] + "; the settings in use are written to " + path,
                            "warn"))
            << log.dump();
        // The write that follows has none: the next one keeps nothing.
        ASSERT_TRUE(MirnSettings().save(path.c_str(), true));
        EXPECT_TRUE(keep_refused_settings_file(path));
        EXPECT_EQ(files_in(dir).size(), 2u);
    }
}

}  // namespace hand_edits_test
}  // namespace Mirn::Config
