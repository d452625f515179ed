/*
 * Holds one counter for the whole process, built on first use.
 */
#include "utils/wake_counter.h"

namespace Mirn {

WakeCounter& render_wake() {
    static WakeCounter wake;
    return wake;
}

}  // namespace Mirn
