// The GPU feature path where there is no CUDA: no detector is made, and an empty one answers
// without touching the GPU. (Its threshold control is sift_threshold's, tested beside the CPU
// stand-in; its kernels run on the host in tests/common/cuda.)

#include <gtest/gtest.h>

#include <new>

#include "config/log_capture.h"
#include "engine/engine.h"
#include "processing/auto_calibration/feature_detector.h"

namespace Mirn {
namespace {

TEST(FeatureDetector, WithoutCudaThereIsNoDetector) {
    TestUtil::LogCapture log;
    // An empty engine handle, never destroyed (its destructor lives with the engine's assembly):
    // creation stops at the grey conversion kernel, before it would use the engine.
    alignas(Engine) static unsigned char storage[sizeof(Engine)];
    Engine& engine = *new (storage) Engine();
    FeatureDetector detector = FeatureDetector::create(engine);
    EXPECT_FALSE(detector);
    EXPECT_TRUE(log.has("Failed to init rgb to gray cuda kernel", "warn")) << log.dump();
    EXPECT_FALSE(detector.hasFeatures());
    detector.requestDetection();
    EXPECT_FALSE(detector.hasFeatures());
    FeatureDetector moved = std::move(detector);
    EXPECT_FALSE(moved);
}

}  // namespace
}  // namespace Mirn
