/*
 * Logs a refused registration; the registry template's header thus needs no logging include.
 */
#include "common/kind_registry.h"

#include "utils/log.h"

namespace Mirn {

void report_duplicate_kind(const char* table, const std::string& typeName) {
    MIRN_LOG_ERROR("%s kind \"%s\" is already registered", table, typeName.c_str());
}

}  // namespace Mirn
