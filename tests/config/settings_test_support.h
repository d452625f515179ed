#pragma once
// Helpers of the settings tests: libconfig documents made from text, and record text round trips.

#include <gtest/gtest.h>
#include <libconfig.h>

#include <string>
#include <vector>

#include "config/reflection.h"

namespace Mirn::TestUtil {

// A libconfig document parsed from text (libconfig's default options), for calling the record
// readers and writers directly.
class ConfigDoc {
public:
    explicit ConfigDoc(const std::string& text = "") {
        config_init(&config_);
        if (!text.empty()) parsed_ = config_read_string(&config_, text.c_str()) == CONFIG_TRUE;
    }
    ~ConfigDoc() { config_destroy(&config_); }
    ConfigDoc(const ConfigDoc&) = delete;
    ConfigDoc& operator=(const ConfigDoc&) = delete;

    bool parsed() const { return parsed_; }
    config_setting_t* root() { return config_root_setting(&config_); }
    config_setting_t* at(const char* path) { return config_lookup(&config_, path); }
    config_t* get() { return &config_; }

    // The document as the settings files are written (options 14, tab width 4).
    std::string text() {
        config_set_options(&config_, 14);
        config_set_tab_width(&config_, 4);
        char* buffer = nullptr;
        size_t size = 0;
        FILE* stream = open_memstream(&buffer, &size);
        config_write(&config_, stream);
        fclose(stream);
        std::string out(buffer, size);
        free(buffer);
        return out;
    }

private:
    config_t config_;
    bool parsed_ = false;
};

template <typename T>
std::string to_text(const T& record, bool all) {
    std::string out;
    EXPECT_TRUE(record.saveToMemory(&out, all));
    return out;
}

template <typename T>
T from_text(const std::string& text) {
    auto loaded = T::New::loadFromMemory(text.c_str());
    EXPECT_TRUE(loaded.hasValue()) << text;
    return loaded.value;
}

// The names of the fields that a comparison lists, in its order.
template <typename T>
std::vector<std::string> changed_fields(const T& current, const T& reference) {
    std::vector<reflection::FieldChange> changes;
    T::diff(current, reference, &changes);
    std::vector<std::string> names;
    for (const reflection::FieldChange& c : changes) names.push_back(c.field->name);
    return names;
}

// The names of a group's members, in order.
inline std::vector<std::string> member_names(config_setting_t* group) {
    std::vector<std::string> names;
    for (int i = 0; i < config_setting_length(group); ++i) {
        names.emplace_back(config_setting_name(config_setting_get_elem(group, static_cast<unsigned>(i))));
    }
    return names;
}

}  // namespace Mirn::TestUtil
