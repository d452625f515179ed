#pragma once
// What the shared-data probes and their tests share and compare.
#include <map>
#include <string>

namespace Mirn::Sdk::test {

// The value type of the probes' shared map.
using ProbeMap = std::map<std::string, std::string>;

// Longer than any short-string buffer: every text lives on the heap of the image that made it, so
// a text freed by the wrong image's code or after its image is gone shows under the sanitizer.
inline std::string long_text(const std::string& tag) {
    return tag + "-with-a-text-long-enough-to-leave-the-string-object";
}

}  // namespace Mirn::Sdk::test
