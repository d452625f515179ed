/*
 * Reports failed conversions, with one function per kind of source value so that each prints in
 * its own format, and ends the program with that text. The two fixed-type casts at the end wrap
 * the header's template.
 */
#include "utils/checked_cast.h"

#include "utils/mirn_assert.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn::detail {

void cast_failed_signed(const char* file, int line, long long value, const char* target) {
    std::string text = format_string("[%s:%d] Unable to cast %lld to %s", source_file_name(file), line, value, target);
    dump_core_and_abort(text.c_str());
}

void cast_failed_unsigned(const char* file, int line, unsigned long long value, const char* target) {
    std::string text = format_string("[%s:%d] Unable to cast %llu to %s", source_file_name(file), line, value, target);
    dump_core_and_abort(text.c_str());
}

void cast_failed_float(const char* file, int line, double value, const char* target) {
    std::string text = format_string("[%s:%d] Unable to cast %f to %s", source_file_name(file), line, value, target);
    dump_core_and_abort(text.c_str());
}

}  // namespace Mirn::detail

namespace Mirn {

// Passes on the caller's file and line, so a report names the place of the call. 2.9 gives 2; NaN
// ends the program.
i32 checked_cast_f32_to_i32(r32 value, const char* file, int line) { return checked_cast<i32>(value, file, line); }
i32 checked_cast_u64_to_i32(u64 value, const char* file, int line) { return checked_cast<i32>(value, file, line); }

}  // namespace Mirn
