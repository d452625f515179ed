/*
 * Copies and compares libconfig settings recursively, and parses text into a document that frees
 * itself. copy_setting and same_setting call themselves for the elements of groups, lists and
 * arrays, by index, so the order of members is kept by the one and matters to the other.
 * read_settings_text gives a document whose settings can serve either.
 */
#include "config/config_tree.h"

#include <cstring>

namespace Mirn::Config {

config_setting_t* copy_setting(const config_setting_t* from, config_setting_t* parent) {
    const int type = config_setting_type(from);
    // Elements of lists and arrays have no names in libconfig, so a group member copied into a
    // list becomes unnamed.
    const char* name = config_setting_is_group(parent) ? config_setting_name(from) : nullptr;
    config_setting_t* to = config_setting_add(parent, name, type);
    if (to == nullptr) return nullptr;
    config_setting_set_format(to, config_setting_get_format(from));
    switch (type) {
        case CONFIG_TYPE_INT: config_setting_set_int(to, config_setting_get_int(from)); break;
        case CONFIG_TYPE_INT64: config_setting_set_int64(to, config_setting_get_int64(from)); break;
        case CONFIG_TYPE_FLOAT: config_setting_set_float(to, config_setting_get_float(from)); break;
        case CONFIG_TYPE_STRING: config_setting_set_string(to, config_setting_get_string(from)); break;
        case CONFIG_TYPE_BOOL: config_setting_set_bool(to, config_setting_get_bool(from)); break;
        case CONFIG_TYPE_GROUP:
        case CONFIG_TYPE_LIST:
        case CONFIG_TYPE_ARRAY:
            for (int i = 0, n = config_setting_length(from); i < n; ++i) {
                if (copy_setting(config_setting_get_elem(from, static_cast<unsigned int>(i)), to) == nullptr) {
                    // One failed element undoes the whole copy: what was built so far is taken out
                    // of the parent again, at each level up to the first call.
                    config_setting_remove_elem(parent, static_cast<unsigned int>(config_setting_index(to)));
                    return nullptr;
                }
            }
            break;
        default: break;
    }
    return to;
}

bool same_setting(const config_setting_t* a, const config_setting_t* b) {
    if (a == nullptr || b == nullptr) return a == b;
    const int type = config_setting_type(a);
    // No conversion between types: 1, 1L and 1.0 all differ. The number format is not compared, so
    // 16 and 0x10 are equal.
    if (type != config_setting_type(b)) return false;
    const char* na = config_setting_name(a);
    const char* nb = config_setting_name(b);
    // strcmp is reached only with two names; an unnamed setting matches just another unnamed one.
    if ((na == nullptr) != (nb == nullptr) || (na != nullptr && std::strcmp(na, nb) != 0)) return false;
    switch (type) {
        case CONFIG_TYPE_INT: return config_setting_get_int(a) == config_setting_get_int(b);
        case CONFIG_TYPE_INT64: return config_setting_get_int64(a) == config_setting_get_int64(b);
        case CONFIG_TYPE_FLOAT: return config_setting_get_float(a) == config_setting_get_float(b);
        case CONFIG_TYPE_STRING: return std::strcmp(config_setting_get_string(a), config_setting_get_string(b)) == 0;
        case CONFIG_TYPE_BOOL: return config_setting_get_bool(a) == config_setting_get_bool(b);
        case CONFIG_TYPE_GROUP:
        case CONFIG_TYPE_LIST:
        case CONFIG_TYPE_ARRAY: {
            const int n = config_setting_length(a);
            if (n != config_setting_length(b)) return false;
            for (int i = 0; i < n; ++i) {
                if (!same_setting(config_setting_get_elem(a, static_cast<unsigned int>(i)),
                                  config_setting_get_elem(b, static_cast<unsigned int>(i)))) {
                    return false;
                }
            }
            return true;
        }
        default: return true;
    }
}

std::shared_ptr<config_t> read_settings_text(const std::string& text) {
    // The deleter destroys the tree before the struct that holds it, also when a failed parse
    // returns null below.
    std::shared_ptr<config_t> config(new config_t, [](config_t* c) {
        config_destroy(c);
        delete c;
    });
    // config_init sets libconfig's own defaults, so the options and the tab width must follow it.
    config_init(config.get());
    config_set_options(config.get(), CONFIG_OPTION_SEMICOLON_SEPARATORS | CONFIG_OPTION_COLON_ASSIGNMENT_FOR_GROUPS |
                                         CONFIG_OPTION_COLON_ASSIGNMENT_FOR_NON_GROUPS);
    config_set_tab_width(config.get(), 4);
    if (config_read_string(config.get(), text.c_str()) != CONFIG_TRUE) return nullptr;
    return config;
}

}  // namespace Mirn::Config
