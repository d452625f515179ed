// Which files of which folders are plug-in candidates, how folders resolve, and the plug-in
// parameters of the command line.

#include "services/plugin_manager/plugin_fixture.h"
#include "utils/chrono.h"
#include "utils/file.h"

namespace Mirn {
namespace {

// The files hold just the text "x", so the candidates are chosen by name and folder without
// looking at the contents. The lists are compared whole, which makes the order part of the check.
TEST(PluginCandidates, OnlySharedLibrariesThatAreNotDenyListedInFolderOrder) {
    const std::string a = TestUtil::make_temp_dir("candidates_a") + "/";
    const std::string b = TestUtil::make_temp_dir("candidates_b") + "/";
    // Of these eight names two remain for the player. The capital .SO, the versioned libz.so.1 and
    // the names without a .so ending are no candidates, and libcef.so and libtracy.so are left out
    // in spite of their ending.
    for (const char* name : {"libplug.so", "libcef.so", "libtracy.so", "libUPPER.SO", "readme.txt", "libwebview.so",
                             "libz.so.1", "noext"}) {
        TestUtil::write_text(a + name, "x");
    }
    TestUtil::write_text(b + "libother.so", "x");
    const std::string na = path_normalize(a.c_str());
    const std::string nb = path_normalize(b.c_str());
    auto names = [](const std::vector<std::string>& paths) {
        std::vector<std::string> out;
        for (const std::string& p : paths) out.push_back(path_file_name(p));
        return out;
    };
    // The empty folder name is skipped and the second mention of the first folder adds nothing, so
    // libplug.so appears once. Files of the first folder come before those of the second.
    EXPECT_EQ(names(PluginManager::listPluginCandidates({na, "", nb, na}, ApplicationType::Player)),
              (std::vector<std::string>{"libplug.so", "libwebview.so", "libother.so"}));
    // The streamer edition never loads the web-view plug-in.
    EXPECT_EQ(names(PluginManager::listPluginCandidates({na}, ApplicationType::Streamer)),
              (std::vector<std::string>{"libplug.so"}));
    // A folder that does not exist contributes nothing and is not an error.
    EXPECT_TRUE(PluginManager::listPluginCandidates({"/nonexistent/folder"}, ApplicationType::Player).empty());
}

TEST(PluginCandidates, TheDenyListIsExact) {
    struct Case {
        const char* name;
        bool denied;
    };
    // The whole name counts, letter case included: libEGL.so is denied while libegl.so is not.
    // Names ending in .dll are matched on this platform too.
    for (const Case& c : {Case{"libcef.so", true}, Case{"libEGL.so", true}, Case{"libegl.so", false},
                          Case{"avcodec-58.dll", true}, Case{"libwebrtc_audio_processing_wrapper.so", true},
                          Case{"libmirn_spinnaker_wrapper.so", true}, Case{"libplug.so", false}}) {
        EXPECT_EQ(is_denied_plugin_file_name(c.name), c.denied) << c.name;
    }
}

TEST(PluginFolders, AFolderJoinsItsBaseWhenThatNamesAFolder) {
    const std::string base = TestUtil::make_temp_dir("resolve");
    // Both levels must exist, since a relative folder is joined to the base only if the result is
    // a folder.
    ASSERT_TRUE(create_directories(base + "/sub/bin"));
    setenv("MIRN_TEST_PLUGIN_SUB", "sub", 1);
    struct Case {
        std::string folder;
        std::string expected;
    };
    const std::string nbase = path_normalize(base.c_str());
    // The second case goes through each step: the variable gives sub\bin, the backslash becomes a
    // slash, and the base is put in front. An absolute path is only normalized and need not exist,
    // while "missing" comes back unchanged because the base has no such folder.
    for (const Case& c : {Case{"sub/bin", nbase + "/sub/bin"}, Case{"%MIRN_TEST_PLUGIN_SUB%\\bin", nbase + "/sub/bin"},
                          Case{"sub/../sub", nbase + "/sub"}, Case{"/opt/x/../plugins", "/opt/plugins"},
                          Case{"missing", "missing"}}) {
        EXPECT_EQ(PluginManager::resolvePluginFolder(c.folder, base), c.expected) << c.folder;
    }
    // The base itself is scanned last; without a base nothing is added.
    const std::vector<std::string> resolved = PluginManager::resolvePluginFolders({"sub"}, base);
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved[1], PluginManager::resolvePluginFolder(base, base));
    EXPECT_EQ(PluginManager::resolvePluginFolders({"sub"}, "").size(), 1u);
}

TEST(PluginFolders, ProgramFoldersAndTheAllowList) {
    Config::MirnSettings settings;
    // With no additional path set, no empty entry is added after the program folder.
    EXPECT_EQ(PluginManager::programPluginFolders("/opt/mirn/", settings), (std::vector<std::string>{"/opt/mirn/"}));
    settings.additional_plugin_path = "/srv/plugins";
    settings.allowed_plugin_paths = {"/home/u/projects", ""};
    EXPECT_EQ(PluginManager::programPluginFolders("/opt/mirn/", settings),
              (std::vector<std::string>{"/opt/mirn/", "/srv/plugins"}));
    const std::vector<std::string> allowed = PluginManager::allowedPluginFolders("/opt/mirn/", settings);
    // The program folder, the additional path and the one non-empty allowed path make three; the
    // empty string in the settings is dropped.
    ASSERT_EQ(allowed.size(), 3u);
    EXPECT_EQ(allowed[2], "/home/u/projects");
}

TEST(PluginFolders, OnlyInsideTheAllowedFolders) {
    struct Case {
        const char* path;
        bool allowed;
    };
    // Folders match by whole components after ".." is resolved: /opt/mirn/plugins/../../evil.so
    // becomes /opt/evil.so and is outside, and pluginsX is not plugins. An allowed folder includes
    // itself but not its parent.
    for (const Case& c : {Case{"/opt/mirn/plugins/a.so", true}, Case{"/opt/mirn/plugins/sub/b.so", true},
                          Case{"/home/u/extra/c.so", true}, Case{"/tmp/project/evil.so", false},
                          Case{"/opt/mirn/plugins/../../evil.so", false}, Case{"/opt/mirn/pluginsX/d.so", false},
                          Case{"/opt/mirn/plugins", true}, Case{"/home/u/extra/", true}, Case{"/opt/mirn", false}}) {
        SCOPED_TRACE(c.path);
        // One entry ends in a slash and the other does not, and the cases show that this makes no
        // difference. The empty entry must allow nothing; taken as a prefix it would let in every
        // path, /tmp/project/evil.so among them.
        EXPECT_EQ(plugin_folder_allowed(c.path, {"/opt/mirn/plugins/", "/home/u/extra", ""}), c.allowed);
    }
}

TEST(PluginParams, TheFirstValueOfAKeyWins) {
    PluginManager manager = PluginManager::New::create(nullptr, {{"k", "first"}, {"other", ""}, {"k", "second"}});
    ASSERT_TRUE(manager);
    PluginParamMap& params = manager.pluginParams();
    // Checked before the lookups below, because operator[] on a map would add a missing key. Three
    // pairs with one repeated key leave two entries.
    ASSERT_EQ(params.size(), 2u);
    // The stored value includes its terminating zero byte: five letters make six bytes, and the
    // empty value of "other" is a single zero byte.
    EXPECT_EQ(params["k"].value, std::string("first", 6));
    EXPECT_EQ(params["other"].value, std::string(1, '\0'));
    EXPECT_EQ(params["k"].frame, 0);
    EXPECT_LE(params["k"].time, time_now_ns());  // stamped at construction
}

}  // namespace
}  // namespace Mirn
