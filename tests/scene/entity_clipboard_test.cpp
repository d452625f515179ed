// The clipboard texts of entities and entity transforms: written as header plus settings text,
// read back (also with Windows line ends), refused without their header.

#include "scene/entity_clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/settings_test_support.h"
#include "utils/str.h"

namespace Mirn {
namespace {

using TestUtil::changed_fields;

// The text as a Windows clipboard hands it over.
std::string replace_line_ends(const std::string& text) { return replace_all(text, "\n", "\r\n"); }

Config::EntitySettings sample_entity() {
    Config::EntitySettings e;
    e.id = "Camera rig";
    e.position = {1, 2, 3};
    e.pre_rotation = Rotation::fromEulerDegrees({0, 90, 0});
    e.rotation_order = RotationOrder::z_y_x;
    e.scale = {2, 2, 2};
    e.lock_scale = false;
    e.eye = StereoEye::left;
    e.disabled = true;
    e.type = Config::EntityType::text;
    e.typeData.text().text = "Front";
    e.children.resize(1);
    e.children[0].type = Config::EntityType::model;
    e.children[0].typeData.model().mesh = "rig.obj";
    return e;
}

TEST(EntityClipboard, HeadersAreTheSystemsOwnTexts) {
    EXPECT_EQ(std::strlen(kEntityClipboardHeader), 39u);
    EXPECT_EQ(std::strlen(kEntityTransformClipboardHeader), 49u);
}

TEST(EntityClipboard, EntityTextRoundTrips) {
    const Config::EntitySettings e = sample_entity();
    std::string text;
    ASSERT_TRUE(entity_clipboard_text(e, &text));
    std::string settings;
    ASSERT_TRUE(e.saveToMemory(&settings, false));
    EXPECT_EQ(text, std::string("// Settings for entity copied in Mirn:\n") + settings);
    EXPECT_TRUE(has_entity_clipboard_header(text));

    for (const std::string& clipboard : {text, replace_line_ends(text)}) {
        const Option<Config::EntitySettings> read = read_entity_clipboard_text(clipboard);
        ASSERT_TRUE(read.hasValue());
        EXPECT_TRUE(changed_fields(read.value, e).empty());
        EXPECT_EQ(read.value.uuid, e.uuid);
        ASSERT_EQ(read.value.children.size(), 1u);
        EXPECT_EQ(read.value.children[0].typeData.model().mesh, "rig.obj");
    }
    // The menu's test looks at the raw text: Windows line ends hide the header there.
    EXPECT_FALSE(has_entity_clipboard_header(replace_line_ends(text)));
}

TEST(EntityClipboard, TransformTextCarriesTheTransformOnly) {
    const Config::EntitySettings e = sample_entity();
    std::string text;
    ASSERT_TRUE(entity_transform_clipboard_text(e, &text));
    ASSERT_EQ(text.rfind(kEntityTransformClipboardHeader, 0), 0u) << text;
    EXPECT_FALSE(has_entity_clipboard_header(text));
    const Option<Config::EntitySettings> read = read_entity_transform_clipboard_text(text);
    ASSERT_TRUE(read.hasValue());
    const Config::EntitySettings& t = read.value;
    EXPECT_EQ(t.position, e.position);
    EXPECT_EQ(t.pre_rotation, e.pre_rotation);
    EXPECT_EQ(t.rotation, e.rotation);
    EXPECT_EQ(t.rotation_order, e.rotation_order);
    EXPECT_EQ(t.pre_rotation_order, e.pre_rotation_order);
    EXPECT_EQ(t.scale, e.scale);
    EXPECT_FALSE(t.lock_scale);
    // Not the rest: a new record with its own identity.
    EXPECT_NE(t.uuid, e.uuid);
    EXPECT_EQ(t.id, "");
    EXPECT_EQ(t.eye, StereoEye::both);
    EXPECT_FALSE(t.disabled);
    EXPECT_EQ(t.type, Config::EntityType::entity);
    EXPECT_TRUE(t.children.empty());
    EXPECT_TRUE(read_entity_transform_clipboard_text(replace_line_ends(text)).hasValue());
}

TEST(EntityClipboard, TextsWithoutTheirHeaderAreRefused) {
    std::string entity_text, transform_text, settings;
    const Config::EntitySettings e = sample_entity();
    ASSERT_TRUE(entity_clipboard_text(e, &entity_text));
    ASSERT_TRUE(entity_transform_clipboard_text(e, &transform_text));
    ASSERT_TRUE(e.saveToMemory(&settings, false));
    const std::string cases[] = {
        "",
        settings,                                      // settings text without a header
        " " + entity_text,                             // header not at the start
        "// Settings for entity copied in Mirn:",      // header without its line feed
        transform_text,                                // the other header
    };
    for (const std::string& clipboard : cases) {
        SCOPED_TRACE(clipboard.substr(0, 60));
        EXPECT_FALSE(read_entity_clipboard_text(clipboard).hasValue());
    }
    EXPECT_FALSE(read_entity_transform_clipboard_text(entity_text).hasValue());
    // A header followed by something that is not an entity record.
    EXPECT_FALSE(read_entity_clipboard_text(std::string(kEntityClipboardHeader) + "config : 5;").hasValue());
    EXPECT_FALSE(read_entity_clipboard_text(std::string(kEntityClipboardHeader) + "{ nonsense").hasValue());
}

}  // namespace
}  // namespace Mirn
