// libFuzzer target of the stream file reader (.traw): any bytes, read as a stream file, must
// give an index and record reads without a crash, a read outside the input or an unbounded
// allocation. Built with clang (fuzz/README.md); the reader needs nothing of the program but
// the pixel-format sizes.

#include "fuzz/traw_reader_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Mirn::exercise_traw_reader(data, size)) __builtin_trap();
    return 0;
}
