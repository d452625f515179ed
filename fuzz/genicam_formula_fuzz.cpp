// libFuzzer target of the SwissKnife formula compiler and evaluator: any text, in both number
// modes. Built with clang (fuzz/README.md).

#include "fuzz/genicam_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Mirn::FuzzUtil::exercise_formula(data, size);
    return 0;
}
