// The metadata UUID search: exact first-occurrence answers at every position the vector scan
// can split (block edges, the last 16 bytes), near misses, and a null buffer.

#include "mirn_rs/sei_data_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using mirn_rs::sei_data_search::find_sei_data;
using mirn_rs::sei_data_search::SEI_METADATA_UUID;

std::vector<uint8_t> noise(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = 12345;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

void put(std::vector<uint8_t>& bytes, size_t at, size_t count = 16) {
    std::memcpy(bytes.data() + at, SEI_METADATA_UUID, count);
}

TEST(SeiDataSearch, ShortBuffersHoldNothing) {
    std::vector<uint8_t> uuid(std::begin(SEI_METADATA_UUID), std::end(SEI_METADATA_UUID));
    for (size_t n = 0; n < 16; ++n) EXPECT_EQ(find_sei_data(uuid.data(), n), nullptr) << n;
    EXPECT_EQ(find_sei_data(uuid.data(), 16), uuid.data());
}

TEST(SeiDataSearch, FindsTheFirstOccurrenceAtEveryOffset) {
    for (size_t size : {16u, 17u, 31u, 32u, 33u, 47u, 100u, 4099u}) {
        for (size_t at = 0; at + 16 <= size; ++at) {
            std::vector<uint8_t> bytes = noise(size);
            put(bytes, at);
            if (at + 40 <= size) put(bytes, at + 24);  // a second one later
            ASSERT_EQ(find_sei_data(bytes.data(), bytes.size()), bytes.data() + at) << size << " at " << at;
            // One byte short of the end: the UUID no longer fits.
            if (at + 16 == size) {
                ASSERT_EQ(find_sei_data(bytes.data(), size - 1), nullptr) << size;
            }
        }
    }
}

TEST(SeiDataSearch, NearMissesAreNotFound) {
    std::vector<uint8_t> bytes = noise(1000);
    for (size_t at = 0; at + 16 <= bytes.size(); at += 37) {
        put(bytes, at, 15);
        bytes[at + 15] = static_cast<uint8_t>(SEI_METADATA_UUID[15] + 1);
    }
    for (size_t at = 5; at + 16 <= bytes.size(); at += 41) {
        put(bytes, at, 16);
        bytes[at + 7] ^= 0x10;  // first and last byte match, a middle one does not
    }
    EXPECT_EQ(find_sei_data(bytes.data(), bytes.size()), nullptr);
    std::vector<uint8_t> zeros(5000, 0);
    EXPECT_EQ(find_sei_data(zeros.data(), zeros.size()), nullptr);
}

TEST(SeiDataSearchDeathTest, NullDataEndsTheProcess) {
    EXPECT_DEATH(find_sei_data(nullptr, 0), "");
    EXPECT_DEATH(find_sei_data(nullptr, 100), "");
}

}  // namespace
