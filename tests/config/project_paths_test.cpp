// The paths of a project rewritten for a save into another folder: each names the same file or
// folder from there, relative where it can; what names nothing from the old folder stays.

#include "config/project_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "utils/path.h"

namespace Mirn {
namespace {

TEST(ProjectPaths, ARelativePathNamesTheSameFileFromTheNewFolder) {
    std::string root = TestUtil::make_temp_dir("paths");
    if (root.back() != '/') root += '/';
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

}  // namespace
}  // namespace Mirn
