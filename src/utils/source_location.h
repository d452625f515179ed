#pragma once
// MIRN_SOURCE: the calling file as the program names it in log lines and fatal reports: its
// path relative to the source tree without the extension ("src/utils/file"). The build maps
// __FILE__ to the relative path (-fmacro-prefix-map); the extension is cut at compile time.

#include <cstddef>

namespace Mirn::detail {

template <std::size_t N>
struct SourcePath {
    char text[N] = {};
    consteval SourcePath(const char (&path)[N]) {
        std::size_t end = N - 1;
        for (std::size_t i = N - 1; i-- > 0;) {
            if (path[i] == '/' || path[i] == '\\') break;
            if (path[i] == '.') {
                end = i;
                break;
            }
        }
        for (std::size_t i = 0; i < end; ++i) text[i] = path[i];
    }
};

}  // namespace Mirn::detail

#define MIRN_SOURCE                                                         \
    ([]() -> const char* {                                                  \
        static constexpr ::Mirn::detail::SourcePath mirn_source_{__FILE__}; \
        return mirn_source_.text;                                           \
    }())
