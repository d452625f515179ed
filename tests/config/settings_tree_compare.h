#pragma once
// Compares two libconfig trees member by member: same names in the same order, same kinds,
// equal values (floats as 32-bit floats, since the records hold r32). Used to check written
// settings against the tables of defaults, written out as settings text.

#include <gtest/gtest.h>
#include <libconfig.h>

#include <string>

namespace Mirn::TestUtil {

inline void expect_same_tree(config_setting_t* expected, config_setting_t* actual, const std::string& path) {
    SCOPED_TRACE(path);
    ASSERT_NE(actual, nullptr);
    ASSERT_EQ(config_setting_type(actual), config_setting_type(expected));
    switch (config_setting_type(expected)) {
    case CONFIG_TYPE_GROUP:
    case CONFIG_TYPE_LIST:
    case CONFIG_TYPE_ARRAY: {
        const int n = config_setting_length(expected);
        ASSERT_EQ(config_setting_length(actual), n);
        for (int i = 0; i < n; ++i) {
            config_setting_t* e = config_setting_get_elem(expected, static_cast<unsigned>(i));
            config_setting_t* a = config_setting_get_elem(actual, static_cast<unsigned>(i));
            const char* name = config_setting_name(e);
            if (name) {
                EXPECT_STREQ(config_setting_name(a), name);
            }
            expect_same_tree(e, a, path + "." + (name ? name : "[" + std::to_string(i) + "]"));
        }
        return;
    }
    case CONFIG_TYPE_INT:
        EXPECT_EQ(config_setting_get_int(actual), config_setting_get_int(expected));
        return;
    case CONFIG_TYPE_INT64:
        EXPECT_EQ(config_setting_get_int64(actual), config_setting_get_int64(expected));
        return;
    case CONFIG_TYPE_FLOAT:
        EXPECT_EQ(static_cast<float>(config_setting_get_float(actual)),
                  static_cast<float>(config_setting_get_float(expected)));
        return;
    case CONFIG_TYPE_BOOL:
        EXPECT_EQ(config_setting_get_bool(actual), config_setting_get_bool(expected));
        return;
    case CONFIG_TYPE_STRING:
        EXPECT_STREQ(config_setting_get_string(actual), config_setting_get_string(expected));
        return;
    default:
        FAIL() << "unexpected setting type";
    }
}

// Parses both texts and compares them from the root.
inline void expect_same_settings(const std::string& expected, const std::string& actual) {
    config_t e, a;
    config_init(&e);
    config_init(&a);
    const bool parsed_e = config_read_string(&e, expected.c_str()) == CONFIG_TRUE;
    const bool parsed_a = config_read_string(&a, actual.c_str()) == CONFIG_TRUE;
    EXPECT_TRUE(parsed_e) << config_error_text(&e) << " at line " << config_error_line(&e);
    EXPECT_TRUE(parsed_a) << actual;
    if (parsed_e && parsed_a) expect_same_tree(config_root_setting(&e), config_root_setting(&a), "");
    config_destroy(&e);
    config_destroy(&a);
}

}  // namespace Mirn::TestUtil
