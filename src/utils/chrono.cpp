#include "utils/chrono.h"

#include <ctime>

namespace Mirn {

std::string local_time_iso() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text, n);
}

}  // namespace Mirn
