// CUDA on a machine without the NVIDIA driver: every loader reports the missing library, no
// device is made, and only an NVIDIA machine hears about it. The kernels' maths run on the host.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>

#include "common/cuda/cuda_common.h"
#include "common/cuda/cuda_device.h"
#include "common/cuda/cuda_loader.h"
#include "common/cuda/cudasift.h"
#include "common/cuda/gl_to_cuda.h"
#include "common/cuda/kernels/color_math.h"
#include "graphics/gl/global.h"
#include "utils/log.h"

namespace Mirn {
namespace {

// Each loader returns 999 when its library cannot be opened. The function table stays null
// afterwards, so a caller must check the loader's result before calling through it.
TEST(CudaLoader, MissingLibrariesFailCleanly) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_nvcuda(0, kCudaApiVersion), 999);
    EXPECT_EQ(load_nvcuvid(), 999);
    EXPECT_EQ(load_nvjpeg(), 999);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("LoadLibrary \"libcuda.so.1\" failed!"), std::string::npos) << printed;
    EXPECT_FALSE(nvjpeg_available());
    EXPECT_EQ(cuda::cu().cuInit, nullptr);
    EXPECT_FALSE(cuda::cuvid().complete);
    EXPECT_EQ(cuda_driver_version(), 1000);
}

TEST(CudaDevice, WithoutTheDriverThereIsNoDeviceAndOnlyNvidiaMachinesAreTold) {
    // gpu_vendor is a global that other code reads, so it is put back at the end. The loop uses
    // only EXPECT checks, which do not return early, so a failed check cannot skip the restore.
    const int32_t saved = gpu_vendor;
    for (const int32_t vendor : {kGpuNvidia, kGpuIntel, kGpuOther}) {
        SCOPED_TRACE(vendor);
        gpu_vendor = vendor;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const CudaDevice device = CudaDevice::create(0);
        // Both streams are joined, so the check holds whichever one the message is written to.
        // Fetching the text also ends each capture, which must happen before the next pass starts
        // new ones.
        const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_FALSE(device.isValid());
        // Compares two booleans: the message must be present for the NVIDIA vendor and absent for
        // the others.
        EXPECT_EQ(out.find("Failed to initialize cuda (CUDA_ERROR_UNKNOWN)") != std::string::npos,
                  vendor == kGpuNvidia)
            << out;
    }
    gpu_vendor = saved;
}

// Code 42 is not in the table and gets a fallback name, yet the description keeps the number 42.
// That fallback differs from 999, which is a known code with its own name.
TEST(CudaResultDesc, NamesKnownCodesAndFlagsUnknownOnes) {
    struct Case {
        int32_t code;
        const char* name;
    };
    for (const Case& c : {Case{0, "CUDA_SUCCESS"}, Case{2, "CUDA_ERROR_OUT_OF_MEMORY"}, Case{100, "CUDA_ERROR_NO_DEVICE"},
                          Case{719, "CUDA_ERROR_LAUNCH_FAILED"}, Case{999, "CUDA_ERROR_UNKNOWN"},
                          Case{42, "UNKNOWN ERROR"}}) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(cuda_result_desc(c.code).name, c.name);
        EXPECT_EQ(cuda_result_desc(c.code).code, c.code);
    }
}

// The flag starts true, survives a success and is cleared by a failure. Passing no flag is
// allowed, and the return value then carries the result alone.
TEST(CudaCheckError, ClearsTheOkFlagOnFailureOnly) {
    std::atomic<bool> ok{true};
    EXPECT_TRUE(cuda_check_error(0, "nothing", &ok));
    EXPECT_TRUE(ok.load());
    EXPECT_FALSE(cuda_check_error(2, "Failed to map VBO", &ok));
    EXPECT_FALSE(ok.load());
    EXPECT_FALSE(cuda_check_error(1, "without flag"));
}

// The images are PTX text, which is why plain string searches can inspect them. Each must be found
// by name, have a visible entry point and target sm_53.
TEST(CudaKernels, TheModulesAreBuiltIn) {
    for (const char* name : {"nv12_to_rgb", "rgb_to_gray", "rgb_to_nchw_float", "low_pass_block", "scale_down",
                             "laplace_multi_mem", "find_points_multi", "compute_orientations",
                             "extract_sift_descriptors", "find_max_corr"}) {
        SCOPED_TRACE(name);
        const char* image = cuda_kernel_image(name);
        // ASSERT is needed because strstr must not be given a null pointer.
        ASSERT_NE(image, nullptr);
        EXPECT_NE(std::strstr(image, ".visible .entry"), nullptr);
        // Kernels are self-contained: no call out of the module (no maths library on the device).
        EXPECT_EQ(std::strstr(image, ".extern .func"), nullptr);
        EXPECT_NE(std::strstr(image, ".target sm_53"), nullptr);
    }
    // The name of an image need not be the name of its entry: the nv12_to_rgb image contains
    // nv12_to_rgb_3. An unknown name gives null.
    EXPECT_NE(std::strstr(cuda_kernel_image("nv12_to_rgb"), "nv12_to_rgb_3"), nullptr);
    EXPECT_EQ(cuda_kernel_image("missing"), nullptr);
}

// The image itself is built in, so the failure comes from the absent driver, and the kernel passed
// in must remain invalid.
TEST(CudaKernels, LoadingWithoutCudaFailsCleanly) {
    CudaKernel kernel;
    EXPECT_FALSE(cu_load_kernel(cuda_kernel_image("rgb_to_gray"), kernel, "rgb_to_gray"));
    EXPECT_FALSE(kernel.valid());
}

// Creation returns null when a kernel cannot be loaded, so callers must test the pointer. The log
// names the function that could not be loaded.
TEST(CudaSift, WithoutCudaThereIsNoInstance) {
    testing::internal::CaptureStderr();
    const std::unique_ptr<CudaSift> sift = CudaSift::create(1024, 5, 1.0f);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sift, nullptr);
    EXPECT_NE(printed.find("Failed to load module with function low_pass_block"), std::string::npos) << printed;
}

TEST(GlToCuda, WithoutCudaNothingIsRegisteredAndConversionsDoNothing) {
    // The handle has a size but is given no GL texture here. Registration fails and yields an
    // empty object, not an exception.
    auto handle = std::make_shared<TextureHandle>();
    handle->width = 4;
    handle->height = 4;
    testing::internal::CaptureStderr();
    GlToCuda registration = GlToCuda::create(Texture(handle));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(registration);
    EXPECT_NE(printed.find("Failed to register image (CUDA_ERROR_UNKNOWN)"), std::string::npos) << printed;
    EXPECT_FALSE(GlToCuda::create(Texture()));
    EXPECT_FALSE(GlToCuda::loadRgbToGrayKernel().valid());
    EXPECT_FALSE(GlToCuda::loadRgbToNchwFloatKernel().valid());
    // Conversions and transitions of an empty registration touch nothing (CUDA is not loaded).
    GlToCuda::rgb_to_nchw_float(CudaKernel(), registration, 0, 224, 224, 3, nullptr);
    GlToCuda::rgb_to_gray(CudaKernel(), registration, CudaGrayImage{2, 2, 2, 0}, nullptr);
    // Null is acceptable as the argument here because the registration is empty.
    registration.transitionTextureToCuda(nullptr);
    registration.transitionTextureToGl(nullptr);
    // Moving an empty registration gives another empty one.
    GlToCuda moved = std::move(registration);
    EXPECT_FALSE(moved);
}

// Both accessors trap on an empty registration, so test it as a boolean first. The empty pattern
// matches any output, leaving the signal as the only condition checked.
TEST(GlToCuda, AskingAnEmptyRegistrationForItsResourceOrTextureIsFatal) {
    GlToCuda registration;
    EXPECT_EXIT(registration.resource(), testing::KilledBySignal(SIGTRAP), "");
    EXPECT_EXIT(registration.texture(), testing::KilledBySignal(SIGTRAP), "");
}

TEST(CudaColorMath, YCbCrToRgbaInTheFourFormats) {
    struct Case {
        float y, cb, cr;
        int format;
        uint8_t r, g, b;
    };
    // Neutral chroma is 128 of 255, about 0.50196. It lies 0.002 above 0.5, which is where the
    // small terms in the last case come from.
    const float half = 128.0f / 255.0f;
    for (const Case& c : {
             Case{1.0f, half, half, 3, 255, 255, 255},          // full-range white
             Case{16.0f / 255.0f, half, half, 2, 0, 0, 0},      // reduced-range black
             Case{235.0f / 255.0f, half, half, 0, 255, 255, 255},  // reduced-range white (1.164 * 219/255 = 0.99976)
             // full-range SD: R = 0.5 + 1.4 x 0.5, G = 0.5 - 0.343 x 0.002 - 0.711 x 0.5, B = 0.5 + 1.765 x 0.002
             Case{0.5f, half, 1.0f, 1, 255, 36, 128},
         }) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " y " << c.y);
        const unsigned int rgba = mirn_ycbcr_to_rgba(c.y, c.cb, c.cr, c.format);
        // Red is in the lowest byte, followed by green, blue and alpha. The tolerance of 1 allows
        // for rounding: green in the last case is about 0.144 * 255 = 36.7, so both 36 and 37
        // pass. Red there works out at 1.2 and has to be clamped to 255.
        EXPECT_NEAR(static_cast<int>(rgba & 0xFF), c.r, 1);
        EXPECT_NEAR(static_cast<int>((rgba >> 8) & 0xFF), c.g, 1);
        EXPECT_NEAR(static_cast<int>((rgba >> 16) & 0xFF), c.b, 1);
        EXPECT_EQ(rgba >> 24, 255u);
    }
    // White must stay at 1, so the three grey weights have to add up to 1.
    EXPECT_FLOAT_EQ(mirn_gray(1.0f, 1.0f, 1.0f), 1.0f);
}

}  // namespace
}  // namespace Mirn
