/*
 * Zeroes memory through explicit_bzero and skips null or empty ranges.
 */
#include "plugins/halvo/halvo_client/secret_bytes.h"

#include <string.h>

namespace Mirn::halvo_client {

void wipe(void* data, size_t size) {
    if (data != nullptr && size > 0) explicit_bzero(data, size);
}

}  // namespace Mirn::halvo_client
