#include "mirn_rs/sei_data_search.h"

#include <string.h>  // memmem (GNU)

#include "utils/mirn_assert.h"

namespace mirn_rs::sei_data_search {

const uint8_t* find_sei_data(const uint8_t* data, size_t count) {
    MIRN_ASSERT(data != nullptr);
    if (count < sizeof SEI_METADATA_UUID) return nullptr;
    // glibc's memmem compares many positions per step with vector instructions and sets up
    // nothing that outlives the call.
    return static_cast<const uint8_t*>(::memmem(data, count, SEI_METADATA_UUID, sizeof SEI_METADATA_UUID));
}

}  // namespace mirn_rs::sei_data_search
