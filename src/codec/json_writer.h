#pragma once
// Compact JSON text writer (no whitespace between tokens) with the number forms our peers
// compare: an f64 in the shortest decimal that reads back as the same f64, an integral one
// keeping ".0" (1.0); an f32 in the shortest decimal that reads back as the same f32 (0.1f is
// "0.1"); a float that is not finite as null. Appends to a growing string and cannot fail; the
// caller writes well-nested values (keys only inside objects). One writer per text; any thread.
//
// Where the digits go (FloatNotation): Shortest takes whichever of plain and exponent notation is
// shorter (1e+21, 123456789.0); Ryu lays the same digits out as the Ryu printers do: plain with
// at least one digit after the point for magnitudes from 1e-5 up to but not including 1e16 (f32:
// 1e-6 up to 1e13), outside that in exponent notation without "+" or leading zeros (1e16,
// 1.5e-7).

#include <cstdint>
#include <string>
#include <string_view>

namespace Mirn::json {

enum class FloatNotation { Shortest, Ryu };

class TextWriter {
public:
    explicit TextWriter(std::string& out, FloatNotation notation = FloatNotation::Shortest)
        : out_(out), notation_(notation) {}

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
    FloatNotation notation_;
    bool needComma_ = false;
};

// The number text alone (also used by tests as the expected form).
std::string format_f64(double value, FloatNotation notation = FloatNotation::Shortest);
std::string format_f32(float value, FloatNotation notation = FloatNotation::Shortest);

}  // namespace Mirn::json
