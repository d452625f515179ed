#pragma once
// A fresh folder for a fuzz target's files, in the temporary folder of the run ($TMPDIR, which
// the bounded test runs point into a folder of their own, else /tmp).

#include <stdlib.h>

#include <string>

namespace Mirn::FuzzInput {

// "<temp>/mirn_<name>_XXXXXX" made; empty when it cannot be made.
inline std::string make_temp_folder(const char* name) {
    const char* temp = ::getenv("TMPDIR");
    std::string pattern = std::string(temp != nullptr && temp[0] == '/' ? temp : "/tmp") + "/mirn_" + name + "_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

}  // namespace Mirn::FuzzInput
