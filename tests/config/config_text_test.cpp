// The text writer of libconfig documents against libconfig's own config_write: the same bytes for
// every kind of setting, number format, string byte and writer option, and for the records the
// program saves.

#include "config/config_text.h"

#include <gtest/gtest.h>
#include <libconfig.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "settings_mutator.h"
#include "settings_test_support.h"

namespace Mirn::Config {
namespace {

using TestUtil::ConfigDoc;

// libconfig's own text of the document, with the options and tab width it holds.
std::string libconfig_text(config_t* config) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    config_write(config, stream);
    fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

std::string our_text(const config_t* config) {
    std::string text = "left over";
    write_config_text(config, &text);
    return text;
}

struct Options {
    int options;
    unsigned short tab_width;
};
// The program's options (14, tab width 4), libconfig's defaults (brace on its own line, tab
// width 2), '=' assignments without semicolons, and tabs.
constexpr Options kOptions[] = {{14, 4}, {CONFIG_OPTION_SEMICOLON_SEPARATORS | CONFIG_OPTION_COLON_ASSIGNMENT_FOR_GROUPS |
                                              CONFIG_OPTION_OPEN_BRACE_ON_SEPARATE_LINE,
                                          2},
                                {0, 3},
                                {CONFIG_OPTION_OPEN_BRACE_ON_SEPARATE_LINE | CONFIG_OPTION_SEMICOLON_SEPARATORS, 0}};

void expect_same_text(config_t* config) {
    for (const Options& o : kOptions) {
        SCOPED_TRACE(o.options);
        config_set_options(config, o.options);
        config_set_tab_width(config, o.tab_width);
        EXPECT_EQ(our_text(config), libconfig_text(config));
    }
}

TEST(ConfigText, DocumentsReadFromText) {
    for (const char* text : {
             "# nothing but a comment\n",
             "a = 1;",
             "config : { x = 1; y = -2147483648; z = 9223372036854775807L; w = -5L; b = true; c = false; }",
             "config : { empty : { }; list = ( ); array = [ ]; s = \"\"; }",
             "f = [ 0.0, -0.0, 1.0, 0.5, 1e-05, 1.5e+20, 123456789012345678.0, 3.14159265358979, 1e300, -2.5e-300 ];",
             "deep : { a : { b : { c : { d : ( { e = 1; f : { g = [ 1, 2 ]; }; }, ( 1, \"two\", ( ), [ 3.5 ] ), { } ); }; }; }; };",
             "s = \"quote \\\" backslash \\\\ tab \\t newline \\n return \\r feed \\f\"; u = \"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\";",
             "mixed = ( 1, 2L, 3.0, \"4\", true, [ 5, 6 ], { seven = 7; } );",
             "hex = 0x1F; hex64 = 0xFFFFFFFFFFL; negative_hex = 0xFFFFFFFF;",
         }) {
        SCOPED_TRACE(text);
        ConfigDoc doc(text);
        ASSERT_TRUE(doc.parsed()) << config_error_text(doc.get());
        expect_same_text(doc.get());
    }
}

TEST(ConfigText, EveryStringByteAndNumberFormat) {
    ConfigDoc doc;
    config_setting_t* root = doc.root();
    // Every byte value but the terminator, alone and in a run.
    std::string all;
    for (int c = 1; c < 256; ++c) {
        const char one[2] = {static_cast<char>(c), 0};
        config_setting_set_string(config_setting_add(root, ("s" + std::to_string(c)).c_str(), CONFIG_TYPE_STRING), one);
        all.push_back(static_cast<char>(c));
    }
    config_setting_set_string(config_setting_add(root, "all", CONFIG_TYPE_STRING), all.c_str());
    config_setting_add(root, "unset_string", CONFIG_TYPE_STRING);
    // Integers at their limits, in decimal and in hexadecimal.
    int n = 0;
    for (int value : {0, 1, -1, 255, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        for (short format : {CONFIG_FORMAT_DEFAULT, CONFIG_FORMAT_HEX}) {
            config_setting_t* s = config_setting_add(root, ("i" + std::to_string(n++)).c_str(), CONFIG_TYPE_INT);
            config_setting_set_int(s, value);
            config_setting_set_format(s, format);
        }
    }
    for (long long value : {0LL, -1LL, 1LL << 40, std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min()}) {
        for (short format : {CONFIG_FORMAT_DEFAULT, CONFIG_FORMAT_HEX}) {
            config_setting_t* s = config_setting_add(root, ("l" + std::to_string(n++)).c_str(), CONFIG_TYPE_INT64);
            config_setting_set_int64(s, value);
            config_setting_set_format(s, format);
        }
    }
    // Floats: the float values of random bit patterns (the settings hold 32-bit floats), random
    // doubles, and the edges.
    std::mt19937 random(7);
    config_setting_t* floats = config_setting_add(root, "floats", CONFIG_TYPE_ARRAY);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t bits = random();
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isfinite(f)) config_setting_set_float(config_setting_add(floats, nullptr, CONFIG_TYPE_FLOAT), f);
    }
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 5000; ++i) {
        const double d = unit(random) * std::pow(10.0, static_cast<double>(i % 40) - 20.0);
        config_setting_set_float(config_setting_add(floats, nullptr, CONFIG_TYPE_FLOAT), d);
    }
    for (double d : {0.0, -0.0, 1.0, 100.0, 1e15, 1e16, 1e-4, 1e-5, static_cast<double>(0.1f), std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        config_setting_set_float(config_setting_add(floats, nullptr, CONFIG_TYPE_FLOAT), d);
    }
    expect_same_text(doc.get());
    // A document-wide hexadecimal format reaches every integer without a format of its own.
    config_set_default_format(doc.get(), CONFIG_FORMAT_HEX);
    expect_same_text(doc.get());
}

// The records' text (now written by the writer under test) is what libconfig writes for the
// document it reads back: saved with every field changed, with all fields and with defaults left out.
template <typename T>
void expect_libconfig_writes_the_same(const T& record) {
    for (bool all : {false, true}) {
        const std::string text = TestUtil::to_text(record, all);
        ConfigDoc doc(text);
        ASSERT_TRUE(doc.parsed()) << config_error_text(doc.get());
        EXPECT_EQ(doc.text(), text);
    }
}

TEST(ConfigText, SavedRecordsAreLibconfigsText) {
    expect_libconfig_writes_the_same(MirnSettings());
    expect_libconfig_writes_the_same(TestUtil::with_every_field_changed<MirnSettings>());
    expect_libconfig_writes_the_same(TestUtil::with_every_field_changed<ProjectSettings>());
    ProjectSettings project = TestUtil::with_every_field_changed<ProjectSettings>();
    // A root entity of every kind (the mutator moves each tag on to its next value).
    for (int kind = 0; kind <= static_cast<int>(EntityType::texture_export); ++kind) {
        SceneSettings scene;
        scene.scene_id = 10 + kind;
        scene.root_entity.type = static_cast<EntityType>(kind);
        TestUtil::change_every_field(&scene.root_entity, EntitySettings::kInfo);
        project.scene_manager.scenes.push_back(scene);
    }
    expect_libconfig_writes_the_same(project);
}

}  // namespace
}  // namespace Mirn::Config
