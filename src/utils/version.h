#pragma once

namespace Mirn {

// The program's version and the 40-hex commit it was built from.
inline constexpr const char* kVersion = MIRN_VERSION;
extern const char* const kGitHash;
// The build's time of day and date as the compiler gives them: "12:55:59, Apr 16 2026" (a day
// below 10 padded with a blank: "Apr  6 2026").
extern const char* const kBuildTime;

}  // namespace Mirn
