#pragma once
// Random numbers of the boundary modules: one generator per thread (ChaCha20, seeded from the
// operating system's random source and re-seeded after every 64 KiB of output). Good enough
// for identifiers and names; keys and other secrets take their bytes from the OS directly.
// Any thread, no locking.

#include <cstdint>

namespace mirn_rs::random {

// The next 32-bit word of the calling thread's generator.
uint32_t random_u32();

// Two words: the first is the low half, the second the high half.
uint64_t random_u64();

// Uniform in [0, 1) in steps of 2^-24: the top 24 bits of one word.
float random_f32();

// Blocks (64 words each) the calling thread's generator has made so far.
uint64_t blocks_made_on_this_thread();

}  // namespace mirn_rs::random
