#include "mirn_rs_utils/check.h"

#include <cstdio>
#include <cstdlib>

namespace mirn_rs_utils {

void panic(const char* file, int line, const char* message) {
    std::fprintf(stderr, "panicked at %s:%d:\n%s\n", file, line, message);
    std::fflush(stderr);
    std::abort();
}

}  // namespace mirn_rs_utils
