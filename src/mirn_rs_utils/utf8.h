#pragma once
// Text that crosses the boundary as bytes is read as UTF-8 with every invalid sequence
// replaced by U+FFFD (one per maximal invalid part), so later steps only ever see valid text.

#include <string>
#include <string_view>

namespace mirn_rs_utils {

std::string utf8_lossy(std::string_view bytes);

}  // namespace mirn_rs_utils
