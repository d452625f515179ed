#pragma once

namespace Mirn {

// The program's version and the 40-hex commit it was built from.
inline constexpr const char* kVersion = MIRN_VERSION;
extern const char* const kGitHash;

}  // namespace Mirn
