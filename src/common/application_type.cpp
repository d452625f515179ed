/*
 * Maps each enumerator to a fixed string; the switch has no default, so any other value drops
 * through to the abort.
 */
#include "common/application_type.h"

#include "utils/mirn_assert.h"

namespace Mirn {

const char* app_kind_name(ApplicationType type) {
    switch (type) {
        case ApplicationType::Player: return "MirnVR";
        case ApplicationType::Streamer: return "Mirn Streamer";
    }
    dump_core_and_abort("illegal enum value");
}

}  // namespace Mirn
