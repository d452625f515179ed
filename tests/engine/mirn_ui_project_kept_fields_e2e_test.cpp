// A project that a newer build wrote, opened and saved (Ctrl+S) by the real mirn_ui: the fields
// this build does not know, in the project and in an entity, are said once when it opens and
// written back where they stood.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "utils/file.h"
#include "utils/path.h"

namespace Mirn {
namespace project_kept_fields_test {

using TestUtil::log_text;
using TestUtil::wait_for;

class MirnUiProjectKeptFields : public TestUtil::MirnUi {};

TEST_F(MirnUiProjectKeptFields, ANewerBuildsFieldsAreSaidOnceAndKeptWhereTheyStoodThroughCtrlS) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    Config::MirnSettings settings;
    window_.applyTo(settings, TestUtil::kInterfaceWindow);
    ASSERT_TRUE(create_directories(path_directory(conf())));
    ASSERT_TRUE(settings.save(conf().c_str(), true));
    // The project as this build writes it, with a newer build's field in the project (after
    // fog_start) and one in the text entity (after its type).
    std::string text;
    ASSERT_TRUE(TestUtil::project_of_text_scenes(10.0f, 1).saveToMemory(&text, false));
    const std::string projectAfter = "    fog_start : 10.0;\n";
    const std::string entityAfter = "type : \"text\";\n";
    const size_t fog = text.find(projectAfter);
    ASSERT_NE(fog, std::string::npos) << text;
    text.insert(fog + projectAfter.size(), "    fog_density : 0.02;\n");
    const size_t type = text.find(entityAfter);
    ASSERT_NE(type, std::string::npos) << text;
    const size_t lineStart = text.rfind('\n', type) + 1;
    const std::string indent = text.substr(lineStart, type - lineStart);
    text.insert(type + entityAfter.size(), indent + "outline_width : 2.5;\n");
    const std::string path = root_ + "/newer.tproj";
    TestUtil::write_text(path, text);

    ASSERT_TRUE(startOnOwnDisplay({path}));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("First frame presented") != std::string::npos; }, 60))
        << log_text(data_);
    const auto written = std::filesystem::last_write_time(path);
    ASSERT_TRUE(wait_for(
        [&] {
            pointAt(900, 500);
            xdotool("keydown ctrl+s sleep 0.3 keyup ctrl+s");
            return std::filesystem::last_write_time(path) != written;
        },
        30))
        << log_text(data_);
    const std::string saved = read_entire_text_file(path);
    EXPECT_NE(saved.find(projectAfter + "    fog_density : 0.02;\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(entityAfter + indent + "outline_width : 2.5;\n"), std::string::npos) << saved;
    EXPECT_EQ(terminate(), 0);
    const std::string log = log_text(data_);
    EXPECT_EQ(TestUtil::count_of(log, "holds fields this build does not know"), 1u) << log;
    EXPECT_NE(log.find("fog_density (line "), std::string::npos) << log;
    EXPECT_NE(log.find("outline_width of entity "), std::string::npos) << log;
}

}  // namespace project_kept_fields_test
}  // namespace Mirn
