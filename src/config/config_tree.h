#pragma once
// Settings of one libconfig document copied into another, and compared, value by value: what the
// settings code moves between documents that no record reads (a newer build's fields) or that
// two stations wrote (a merge of their changes). Any thread; the documents are the caller's.

#include <libconfig.h>

#include <memory>
#include <string>

namespace Mirn::Config {

// A copy of `from` (named as it is, inside a group) added at the end of `parent`; null, with
// nothing added, when it cannot be made.
config_setting_t* copy_setting(const config_setting_t* from, config_setting_t* parent);
// The same kind, name and value, members and elements included, in the same order.
bool same_setting(const config_setting_t* a, const config_setting_t* b);
// A document read from `text` with the options this program writes its files with (an empty
// text: an empty document to fill); null when the text does not parse.
std::shared_ptr<config_t> read_settings_text(const std::string& text);

}  // namespace Mirn::Config
