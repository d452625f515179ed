#pragma once
// Mirn::LineBound: a bound on the lines that one fault can repeat without end (a damaged stream
// that its decoder complains of frame after frame, a decoder that cannot keep up and drops every
// frame). Lines are told by a key (the object they are about). Of each run of a key's lines the
// first `firstLines` are logged; the rest are only counted, and the count is said at most once
// per `countSeconds`: with the next line of any key once that time has passed since the count's
// first line, or when the key ends. A key that stayed quiet for `countSeconds` starts a new run,
// so a fault that comes back later shows its first lines again. A damaged stream then costs the
// log its first lines and one count a minute, however long it lasts.
//
// Not thread-safe: callers keep it behind a Mirn::Mutex. Holds at most `keys` keys; a new key
// takes the place of the one seen longest ago, whose count is said then.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Mirn {

class LineBound {
public:
    struct Config {
        size_t keys = 256;
        int32_t firstLines = 10;
        double countSeconds = 60.0;
    };
    // Lines of `key` that were left out: how many, over how long (seconds, from the first of them
    // to now), and the text of the last.
    struct Count {
        const void* key = nullptr;
        int64_t lines = 0;
        double seconds = 0.0;
        std::string last;
    };

    explicit LineBound(const Config& config);

    // A line `text` of `key` at `now` (seconds of a monotonic clock): true when it is logged.
    // The counts that are due now (this key's and others') are appended to `due`, to be said
    // before the line.
    bool admit(const void* key, double now, std::string_view text, std::vector<Count>& due);
    // `key` ended (its object goes away): its count when lines were left out since the last one
    // said. A later line of the same key (a new object at the same address) starts a new run.
    std::optional<Count> end(const void* key, double now);

private:
    struct Entry {
        const void* key = nullptr;
        double lastSeen = 0.0;
        double countSince = 0.0;  // the first line left out since the last count
        int32_t logged = 0;       // lines of this run logged
        int64_t leftOut = 0;
        std::string last;
    };
    static Count take_count(Entry& entry, double now);

    Config config_;
    std::vector<Entry> entries_;
};

}  // namespace Mirn
