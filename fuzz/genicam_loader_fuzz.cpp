// libFuzzer target of the GenICam description loader: any bytes, plain or zipped (the first
// byte's lowest bit), loaded, then every node read and written with the camera answering from
// the input. Built with clang (fuzz/README.md).

#include "fuzz/genicam_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Mirn::FuzzUtil::exercise_genicam_loader(data, size);
    return 0;
}
