// The paths of a project rewritten for a save into another folder: each names the same file or
// folder from there, as the system opens it (links followed), relative where it can; what names
// nothing from the old folder stays.

#include "config/project_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "utils/path.h"

namespace Mirn {
namespace {

namespace fs = std::filesystem;

std::string temp_root() {
    std::string root = TestUtil::make_temp_dir("paths");
    if (root.back() != '/') root += '/';
    return root;
}

TEST(ProjectPaths, ARelativePathNamesTheSameFileFromTheNewFolder) {
    const std::string root = temp_root();
    ASSERT_TRUE(create_directories(root + "a/pictures"));
    ASSERT_TRUE(create_directories(root + "b/deeper"));
    TestUtil::write_text(root + "a/cam1.png", "png");
    TestUtil::write_text(root + "a/pictures/cam2.png", "png");
    const std::string a = root + "a/";
    struct Case {
        const char* path;
        std::string to;
        std::string expected;
    };
    const Case cases[] = {
        {"cam1.png", root + "b/", "../a/cam1.png"},
        {"./pictures/cam2.png", root + "b/deeper/", "../../a/pictures/cam2.png"},
        {"pictures", root + "b/", "../a/pictures"},              // a folder
        {"cam1.png", root + "a/pictures/", "../cam1.png"},       // a folder inside the old one
        {"pictures/cam2.png", root, "a/pictures/cam2.png"},      // the folder around it
        {"cam1.png", a, "cam1.png"},                             // the same folder
        {"missing.png", root + "b/", "missing.png"},             // names nothing: as written
        {"video=Front Camera", root + "b/", "video=Front Camera"},
        {"rtsp://camera/stream", root + "b/", "rtsp://camera/stream"},
        {"/dev/video0", root + "b/", "/dev/video0"},             // absolute
        {"", root + "b/", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Config::rebased_path(c.path, a, c.to), c.expected) << c.path << " to " << c.to;
    }
}

// Folders reached through symbolic links: ".." climbs from where a link leads, so the new path
// is built from the folders the system resolves, and names the file it named before (the same
// inode) when opened from the new folder's path as given.
TEST(ProjectPaths, APathNamesTheSameFileThroughLinkedFolders) {
    const std::string root = temp_root();
    ASSERT_TRUE(create_directories(root + "a/pictures"));
    ASSERT_TRUE(create_directories(root + "deep/x"));
    ASSERT_TRUE(create_directories(root + "b"));
    TestUtil::write_text(root + "a/cam1.png", "png");
    TestUtil::write_text(root + "a/pictures/cam2.png", "png");
    TestUtil::write_text(root + "b/cam1.png", "another picture of that name");
    fs::create_directory_symlink("deep/x", root + "link");        // a folder reached through a link
    fs::create_directory_symlink("../../a", root + "deep/x/back");  // a link on the way back
    fs::create_directory_symlink(root + "a/pictures", root + "b/pics");
    struct Case {
        const char* path;
        std::string from;
        std::string to;
        std::string expected;
        std::string names;  // the file the result names from `to`
    };
    const Case cases[] = {
        // Text rules give "../a/cam1.png": from link/ that is deep/a/cam1.png, nothing.
        {"cam1.png", root + "a/", root + "link/", "../../a/cam1.png", root + "a/cam1.png"},
        {"pictures/cam2.png", root + "a/", root + "link/", "../../a/pictures/cam2.png", root + "a/pictures/cam2.png"},
        // Back out of the linked folder: from link/, "../../a" is root/a.
        {"../../a/cam1.png", root + "link/", root + "b/", "../a/cam1.png", root + "a/cam1.png"},
        // Text rules give "../../a/cam1.png" from link/back/ (which is a/): root's parent.
        {"cam1.png", root + "a/", root + "link/back/", "cam1.png", root + "a/cam1.png"},
        {"cam1.png", root + "link/back/", root + "b/", "../a/cam1.png", root + "a/cam1.png"},
        // The link inside the old folder's paths is kept where it still reaches the file.
        {"pics/cam2.png", root + "b/", root + "link/", "../../b/pics/cam2.png", root + "a/pictures/cam2.png"},
        // As written it would name another file of the same name from b/.
        {"cam1.png", root + "a/", root + "b/", "../a/cam1.png", root + "a/cam1.png"},
        // Already names its file from the new folder: as written.
        {"../b/cam1.png", root + "a/", root + "b/", "../b/cam1.png", root + "b/cam1.png"},
        {"../a/cam1.png", root + "b/", root + "link/", "../../a/cam1.png", root + "a/cam1.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " from " + c.from + " to " + c.to);
        const std::string rebased = Config::rebased_path(c.path, c.from, c.to);
        EXPECT_EQ(rebased, c.expected);
        EXPECT_TRUE(fs::equivalent(path_resolve(rebased, c.to), c.names));
    }
}

// Plug-in folders written on Windows ("plugins\\mine") are read with '\' as '/': they are rebased
// as read and keep their separators; one named through the environment stays as written.
TEST(ProjectPaths, APluginFolderIsRebasedAsThePluginHostReadsIt) {
    const std::string root = temp_root();
    ASSERT_TRUE(create_directories(root + "a/plugins/mine"));
    ASSERT_TRUE(create_directories(root + "deep/x"));
    ASSERT_TRUE(create_directories(root + "b"));
    fs::create_directory_symlink("deep/x", root + "link");
    const std::string real = fs::canonical(root).generic_string() + "/";
    struct Case {
        const char* folder;
        std::string to;
        std::string expected;
    };
    const Case cases[] = {
        {"plugins\\mine", root + "b/", "..\\a\\plugins\\mine"},
        // The host normalises "link/../../a" as text, so no relative path reaches it from link/.
        {"plugins\\mine", root + "link/", real + "a/plugins/mine"},
        {"plugins/mine", root + "b/", "../a/plugins/mine"},
        {"\\\\?\\plugins\\mine", root + "b/", "..\\a\\plugins\\mine"},
        {"%HOME%\\plugins", root + "b/", "%HOME%\\plugins"},
        {"missing\\mine", root + "b/", "missing\\mine"},
        {"plugins\\mine", root + "a/", "plugins\\mine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " to " + c.to);
        const std::string rebased = Config::rebased_plugin_folder(c.folder, root + "a/", c.to);
        EXPECT_EQ(rebased, c.expected);
        if (rebased != c.folder) {
            EXPECT_TRUE(fs::equivalent(Config::resolved_plugin_folder(rebased, c.to), root + "a/plugins/mine"));
        }
    }
}

}  // namespace
}  // namespace Mirn
