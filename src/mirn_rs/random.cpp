/*
 * Produces random words from a ChaCha20 key stream held separately by each thread. The public
 * functions draw words through ThreadGenerator::next, which refills a buffer of 64 words when it
 * runs out. A refill first takes a fresh key and nonce from the operating system if there is none
 * yet or the output limit has been reached. As the generator is thread_local, no call needs a
 * lock.
 */
#include "mirn_rs/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "mirn_rs_utils/check.h"

namespace mirn_rs::random {
namespace {

constexpr int block_words = 64;  // four ChaCha blocks of 16 words
// Compared only at a refill. One refill makes 256 bytes, so a seed serves 256 refills, or 16384
// words.
constexpr uint64_t reseed_after_bytes = 64 * 1024;

// n must lie between 1 and 31, as a shift by 32 is undefined.
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void quarter_round(uint32_t* x, int a, int b, int c, int d) {
    x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 16);
    x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 12);
    x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 8);
    x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 7);
}

// One 16-word ChaCha20 block (RFC 8439 layout, with a 64-bit block counter and a 64-bit nonce).
void chacha20_block(const uint32_t key[8], uint64_t counter, const uint32_t nonce[2], uint32_t out[16]) {
    uint32_t state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574,
                          key[0], key[1], key[2], key[3], key[4], key[5], key[6], key[7],
                          static_cast<uint32_t>(counter), static_cast<uint32_t>(counter >> 32), nonce[0], nonce[1]};
    uint32_t x[16];
    std::memcpy(x, state, sizeof x);
    // Each pass is a double round, four column quarter rounds and then four diagonal ones, so ten
    // passes make the 20 rounds.
    for (int i = 0; i < 10; ++i) {
        quarter_round(x, 0, 4, 8, 12);
        quarter_round(x, 1, 5, 9, 13);
        quarter_round(x, 2, 6, 10, 14);
        quarter_round(x, 3, 7, 11, 15);
        quarter_round(x, 0, 5, 10, 15);
        quarter_round(x, 1, 6, 11, 12);
        quarter_round(x, 2, 7, 8, 13);
        quarter_round(x, 3, 4, 9, 14);
    }
    // Adding the input state is essential: the rounds alone can be run backwards, which would
    // reveal the key from the output.
    for (int i = 0; i < 16; ++i) out[i] = x[i] + state[i];
}

// getrandom may be interrupted by a signal or deliver fewer bytes than asked, hence the loop. Any
// other failure ends the process, so no caller goes on with an unfilled buffer.
void os_random_bytes(void* buffer, size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t n = getrandom(bytes, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            dump_core_and_abort("the operating system's random source failed");
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

struct ThreadGenerator {
    uint32_t key[8] = {};
    uint32_t nonce[2] = {};
    uint64_t counter = 0;
    uint64_t bytes_since_seed = 0;
    bool seeded = false;
    uint32_t block[block_words] = {};
    // Starting at the end makes the first call of next refill, and thereby seed, the generator.
    int index = block_words;  // words of the current block already used
    uint64_t blocks_made = 0;

    void seed() {
        // Eight words for the key and two for the nonce, fetched in one request.
        uint32_t material[10];
        os_random_bytes(material, sizeof material);
        std::memcpy(key, material, sizeof key);
        std::memcpy(nonce, material + 8, sizeof nonce);
        counter = 0;
        bytes_since_seed = 0;
        seeded = true;
    }

    void refill() {
        if (!seeded || bytes_since_seed >= reseed_after_bytes) seed();
        // The counter moves on with every 16-word block, so no block repeats under the same key
        // and nonce.
        for (int i = 0; i < block_words / 16; ++i) chacha20_block(key, counter++, nonce, block + i * 16);
        bytes_since_seed += sizeof block;
        ++blocks_made;
        index = 0;
    }

    uint32_t next() {
        if (index >= block_words) refill();
        return block[index++];
    }
};

thread_local ThreadGenerator generator;

}  // namespace

uint32_t random_u32() { return generator.next(); }

uint64_t random_u64() {
    // Low half first; a block boundary between the two words is crossed like any other.
    uint64_t low = generator.next();
    // Kept as a separate statement, since the order of two calls inside one expression would be
    // unspecified.
    uint64_t high = generator.next();
    return low | (high << 32);
}

// 24 bits fit a float exactly, so the largest result is 16777215 / 16777216, just under 1.
// Converting all 32 bits could round up to 1.0.
float random_f32() { return static_cast<float>(random_u32() >> 8) * 0x1.0p-24f; }

uint64_t blocks_made_on_this_thread() { return generator.blocks_made; }

}  // namespace mirn_rs::random
