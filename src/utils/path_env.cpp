// Environment references and file-name templates of user-typed paths.

#include <cstring>

#include "utils/checked_cast.h"
#include "utils/mirn_rs_path.h"
#include "utils/path.h"

namespace Mirn {

std::string expand_environment_variables(const std::string& text) {
    int32_t length = 0;
    mirn_rs::path::expand_environment_variables(text.c_str(), nullptr, &length);
    if (length <= 0) return {};
    std::string buffer(MIRN_CAST(size_t, length), '\0');
    mirn_rs::path::expand_environment_variables(text.c_str(), buffer.data(), &length);
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

}  // namespace Mirn
