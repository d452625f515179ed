// Secret memory: every byte in a mapping that no dump copies (MADV_DONTDUMP, "dd" in smaps),
// zeroed when released, whatever the size; copies and moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "platform/secret_buffer.h"
#include "support/test_support.h"

namespace Mirn::Platform {
namespace {

// Checks secret buffers by looking at raw addresses: this helper looks up the flags of the mapping
// that holds an address, and the tests apply it to live buffers and compare contents before and
// after release. The spaces added at both ends let "dd" match as a whole word even when it is the
// first or last flag; an empty flag string gives false.
bool in_secret_memory(const void* address) {
    return (" " + TestUtil::vm_flags_of(address) + " ").find(" dd ") != std::string::npos;
}

TEST(SecretBuffer, EverySizeLiesInMemoryNoDumpCopiesAndIsZeroedWhenReleased) {
    // 2048 and 2049 sit on either side of the pool's limit, so both kinds of storage are covered.
    for (const size_t size : {size_t(1), size_t(16), size_t(17), size_t(32), size_t(122), size_t(2048), size_t(2049),
                              size_t(5000), size_t(1) << 20}) {
        SCOPED_TRACE(size);
        // Declared outside the inner block so the address outlives the buffer and can be examined
        // after its destructor has run.
        const uint8_t* bytes = nullptr;
        {
            SecretBuffer buffer(size);
            ASSERT_EQ(buffer.size(), size);
            EXPECT_EQ(std::count(buffer.data(), buffer.data() + size, 0), ptrdiff_t(size));
            // A new buffer is already zero, so without this fill the zero count after release
            // would prove nothing.
            std::memset(buffer.data(), 0xa5, size);
            EXPECT_TRUE(in_secret_memory(buffer.data()));
            EXPECT_TRUE(in_secret_memory(buffer.data() + size - 1));
            bytes = buffer.data();
        }
        // Pool memory (up to 2 KiB) stays mapped, zeroed; a larger buffer's own mapping is gone.
        if (size <= 2048) {
            EXPECT_EQ(std::count(bytes, bytes + size, 0), ptrdiff_t(size));
        } else {
            EXPECT_EQ(TestUtil::vm_flags_of(bytes), "");
        }
        // The next buffer of the size is zeroed too.
        SecretBuffer again(size);
        EXPECT_EQ(std::count(again.data(), again.data() + size, 0), ptrdiff_t(size));
    }
}

TEST(SecretBuffer, CopiesOwnTheirMemoryMovesHandItOver) {
    SecretBuffer a(32);
    std::memcpy(a.data(), "0123456789abcdef0123456789abcdef", 32);
    SecretBuffer b = a;
    EXPECT_NE(b.data(), a.data());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), 32), 0);
    EXPECT_TRUE(in_secret_memory(b.data()));
    const uint8_t* where = a.data();
    SecretBuffer c = std::move(a);
    EXPECT_EQ(c.data(), where);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.data(), nullptr);
    b = c;
    EXPECT_EQ(std::memcmp(b.data(), c.data(), 32), 0);
    // Move assignment replaces a 32-byte pool buffer with one too large for the pool.
    b = SecretBuffer(5000);
    EXPECT_EQ(b.size(), 5000u);
    SecretBuffer none;
    EXPECT_TRUE(none.empty());
    SecretBuffer copyOfNone = none;
    EXPECT_TRUE(copyOfNone.empty());
}

TEST(SecretBuffer, ManyThreadsTakeAndReleaseDistinctSlots) {
    std::vector<std::thread> threads;
    std::atomic<int> overlaps{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&overlaps, t] {
            std::vector<SecretBuffer> held;
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 16 to 315, all within the pool: i = 50, t = 1 gives 16 + 351 %
                // 300 = 67.
                held.emplace_back(size_t(16 + (i * 7 + t) % 300));
                // The fill is t + 1, never 0, so a slot zeroed while still held shows up as well
                // as one another thread wrote to.
                std::memset(held.back().data(), t + 1, held.back().size());
                // Releasing the oldest buffer on every third round returns slots while other
                // threads are taking them; 1333 of the 2000 stay held for the final check.
                if (i % 3 == 0) held.erase(held.begin());
            }
            for (const SecretBuffer& b : held)
                if (std::count(b.data(), b.data() + b.size(), uint8_t(t + 1)) != ptrdiff_t(b.size())) ++overlaps;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
}  // namespace Mirn::Platform
