#pragma once
// Whether a host text is UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
// Pure; any thread.

#include <string_view>

namespace Mirn::Sdk {

bool valid_utf8(std::string_view text);

}  // namespace Mirn::Sdk
