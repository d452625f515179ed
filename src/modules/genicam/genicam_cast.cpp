/*
 * Writes the error line for a refused conversion, with one function per widened type because a
 * printf format must match its argument: try_cast turns a refused int32_t of -5 into a long long
 * before calling.
 */
#include "modules/genicam/genicam_cast.h"

#include "utils/log.h"
#include "utils/path.h"

namespace Mirn::genicam::detail {

void log_cast_signed(const char* file, int line, long long value, const char* target) {
    MIRN_LOG_ERROR("[%s:%d] Unable to cast %lld to %s", source_file_name(file), line, value, target);
}

void log_cast_unsigned(const char* file, int line, unsigned long long value, const char* target) {
    MIRN_LOG_ERROR("[%s:%d] Unable to cast %llu to %s", source_file_name(file), line, value, target);
}

void log_cast_float(const char* file, int line, double value, const char* target) {
    MIRN_LOG_ERROR("[%s:%d] Unable to cast %f to %s", source_file_name(file), line, value, target);
}

}  // namespace Mirn::genicam::detail
