#pragma once
// Compact JSON text writer (no whitespace between tokens) with the number forms our peers
// compare: an f64 in the shortest decimal that reads back as the same f64, an integral one
// keeping ".0" (1.0); an f32 in the shortest decimal that reads back as the same f32 (0.1f is
// "0.1"); a float that is not finite as null. Appends to a growing string and cannot fail; the
// caller writes well-nested values (keys only inside objects). One writer per text; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace Mirn::json {

class TextWriter {
public:
    explicit TextWriter(std::string& out) : out_(out) {}

    void null();
    void boolean(bool value);
    void unsignedInt(uint64_t value);
    void signedInt(int64_t value);
    void float64(double value);
    void float32(float value);
    void string(std::string_view value);
    void key(std::string_view name);
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

private:
    void separate();
    std::string& out_;
    bool needComma_ = false;
};

// The number text alone (also used by tests as the expected form).
std::string format_f64(double value);
std::string format_f32(float value);

}  // namespace Mirn::json
