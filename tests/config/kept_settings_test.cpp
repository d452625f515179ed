// What a project file holds that this build does not know goes back into the project's next
// text where it stood: in the project's own group and in each entity's, found again by uuid.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "config/kept_settings.h"
#include "config/settings_document.h"
#include "generated_settings/project_settings.h"

namespace Mirn::Config {
namespace {

SettingsDocument parsed(const std::string& text) {
    SettingsText source;
    source.path = "<test>";
    source.size = text.size();
    source.bytes = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(source.bytes.get(), text.c_str(), text.size() + 1);
    return SettingsDocument::parse(source);
}

// The text of the project read from `text`, as a save writes it, with what it did not know.
std::string saved_again(const std::string& text, KeptSettings* kept) {
    const SettingsDocument document = parsed(text);
    Option<ProjectSettings> project = document.record<ProjectSettings>();
    EXPECT_TRUE(project.hasValue());
    *kept = KeptSettings::ofProject(document);
    std::string out;
    EXPECT_TRUE(project.value.saveToMemory(&out, false));
    EXPECT_TRUE(kept->restoreInto(&out));
    return out;
}

constexpr const char* kProject = R"(config : {
    scene_manager : {
        scenes : ( {
                scene_id : 0;
                uuid : "2197b601-4ef4-4ed9-792f-72a6c5d36c12";
                root_entity : {
                    id : "Scene root 0";
                    uuid : "bcde1279-43fe-455f-1987-635afab0ab45";
                    children : ( {
                            id : "Label";
                            uuid : "706a4bff-026c-4e05-3680-de4319366683";
                            type : "text";
                            outline_width : 2.5;
                            outline : { color : [ 1.0, 0.0, 0.0 ]; steps : ( 1, 2 ); };
                            text : "Hello";
                        } );
                };
            } );
    };
    fog_start : 10.0;
    fog_density : 0.02;
    fog_end : 900.0;
    newer_list : [ "a", "b" ];
};
)";

TEST(KeptSettings, ANewerBuildsFieldsGoBackWhereTheyStood) {
    KeptSettings kept;
    const std::string out = saved_again(kProject, &kept);
    EXPECT_EQ(kept.describe(),
              "outline_width of entity \"Label\" (line 13), outline of entity \"Label\" (line 14), fog_density (line "
              "21), newer_list (line 23)");
    // The project's: after the member before it that is written again.
    EXPECT_NE(out.find("    fog_start : 10.0;\n    fog_density : 0.02;\n    fog_end : 900.0;\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    newer_list : [ \"a\", \"b\" ];\n"), std::string::npos) << out;
    // The entity's, groups and lists whole, after its type and before its text.
    const size_t type = out.find("type : \"text\";");
    const size_t width = out.find("outline_width : 2.5;");
    const size_t outline = out.find("outline : {");
    const size_t text = out.find("text : \"Hello\";");
    ASSERT_NE(width, std::string::npos) << out;
    EXPECT_LT(type, width);
    EXPECT_LT(width, outline);
    EXPECT_LT(outline, text);
    EXPECT_NE(out.find("steps : ( 1, 2 );"), std::string::npos) << out;
    // Read again, the same fields are kept, and a second save writes the same text.
    KeptSettings again;
    EXPECT_EQ(saved_again(out, &again), out);
    EXPECT_EQ(again.describe().find("fog_density"), kept.describe().find("fog_density"));
}

TEST(KeptSettings, AFieldOfADeletedEntityGoesWithItAndAWrittenNameIsNeverDoubled) {
    const SettingsDocument document = parsed(kProject);
    Option<ProjectSettings> project = document.record<ProjectSettings>();
    ASSERT_TRUE(project.hasValue());
    const KeptSettings kept = KeptSettings::ofProject(document);
    project.value.scene_manager.scenes.at(0).root_entity.children.clear();
    std::string out;
    ASSERT_TRUE(project.value.saveToMemory(&out, false));
    // A text that already holds one of the names (this build learnt the field meanwhile).
    const size_t end = out.rfind("};");
    out.insert(end, "    fog_density : 0.5;\n");
    ASSERT_TRUE(kept.restoreInto(&out));
    EXPECT_EQ(out.find("outline_width"), std::string::npos) << out;
    EXPECT_EQ(out.find("fog_density : 0.02;"), std::string::npos) << out;
    EXPECT_NE(out.find("fog_density : 0.5;"), std::string::npos) << out;
    EXPECT_NE(out.find("newer_list"), std::string::npos) << out;
}

TEST(KeptSettings, AProjectOfKnownFieldsKeepsNothingAndItsTextStays) {
    ProjectSettings project;
    std::string text;
    ASSERT_TRUE(project.saveToMemory(&text, true));
    const KeptSettings kept = KeptSettings::ofProject(parsed(text));
    EXPECT_TRUE(kept.empty());
    std::string out = text;
    EXPECT_TRUE(kept.restoreInto(&out));
    EXPECT_EQ(out, text);
}

}  // namespace
}  // namespace Mirn::Config
