#pragma once
// Expansion of %NAME% environment references in paths that users type into settings or that
// plug-ins hand to the host. Any thread; the environment is read at the moment of the call.

#include <string>

namespace mirn_rs_utils::path {

// Every %NAME% reference (the pattern "%[a-zA-Z_][a-zA-Z0-9_]*%") whose variable is set to
// valid UTF-8 becomes that value; other references stay. Scanning goes on after the inserted
// value, so expansion always ends, even for a variable that refers to itself.
std::string expand_environment_variables(const std::string& text);

}  // namespace mirn_rs_utils::path
