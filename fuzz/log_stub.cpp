// The program's log for the fuzz targets: lines are dropped. The targets compile the readers'
// sources alone with clang, without the logging library.

#include <cstdarg>

#include "utils/log.h"

namespace Mirn {

void log_error(const char*, const char*, int32_t, const char*, ...) {}
void log_warn(const char*, const char*, int32_t, const char*, ...) {}
void log_info(const char*, const char*, int32_t, const char*, ...) {}
void log_debug(const char*, const char*, int32_t, const char*, ...) {}
void log_trace(const char*, const char*, int32_t, const char*, ...) {}
void log_errno_message(const char*, const char*, int32_t, const char*, ...) {}

}  // namespace Mirn
