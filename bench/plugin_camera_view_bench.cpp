// The plug-in table's camera view: a 1280 x 720 perspective picture from one 1920 x 1080 fisheye
// frame, eight pixels per step (AVX2) against one at a time, and the whole slot (with the frame's
// conversion to RGB) on the calling thread.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "math/mat4.h"
#include "math/quat.h"
#include "services/plugin_impl/plugin_global_functions.h"
#include "services/plugin_impl/plugin_render_camera_view.h"

namespace Mirn {
namespace {

// The sizes feed both the buffers and the pixel counts. At three bytes a pixel the source takes
// 6,220,800 bytes and the picture 2,764,800, so both lengths fit the int32_t casts in
// BM_CameraViewSlot.
constexpr int kSourceWidth = 1920, kSourceHeight = 1080, kWidth = 1280, kHeight = 720;

// The cast keeps the low eight bits, so index 9 gives 279 - 256 = 23. As 31 is odd, each run of
// 256 bytes holds every value once and neighbouring bytes differ.
std::vector<uint8_t> source_bytes() {
    std::vector<uint8_t> bytes(size_t{kSourceWidth} * kSourceHeight * 3);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31);
    return bytes;
}

// Lens values match those in job_over; change both together, or the slot's time no longer compares
// with the two bare renderers.
MirnPluginCameraCalibration fisheye() {
    MirnPluginCameraCalibration camera{};
    camera.k[0] = 0.6f;
    camera.max_theta = 1.6f;
    camera.rotation[0] = camera.rig_rotation[0] = 1;
    return camera;
}

// The job keeps bare pointers into both vectors, so they must outlive it and must not be resized
// while it is in use. The caller sizes out for kWidth * kHeight * 3 bytes beforehand.
CameraViewJob job_over(const std::vector<uint8_t>& source, std::vector<uint8_t>& out) {
    FisheyeCamera lens;
    lens.rotation = lens.rigRotation = quat_identity();
    lens.k[0] = 0.6f;
    lens.maxTheta = 1.6f;
    lens.width = kSourceWidth;
    lens.height = kSourceHeight;
    CameraViewJob job;
    job.lens = prepare_fisheye_projector(lens);
    const Mat4 unproject = mat4_inverse(mat4_look_at(Vec3{}, Vec3{0.3f, 0, -10}, Vec3{0, 1, 0}));
    std::memcpy(job.unproject, unproject.m, sizeof job.unproject);
    // Has to follow the memcpy, which would overwrite it.
    job.unproject[11] = -1;  // a perspective-like w so that the division is exercised
    job.width = kWidth;
    job.height = kHeight;
    job.source = source.data();
    job.sourceLen = static_cast<int64_t>(source.size());
    job.out = out.data();
    return job;
}

void BM_CameraViewOneAtATime(benchmark::State& state) {
    const std::vector<uint8_t> source = source_bytes();
    std::vector<uint8_t> out(size_t{kWidth} * kHeight * 3);
    const CameraViewJob job = job_over(source, out);
    for (auto _ : state) render_camera_view_scalar(job);
    // Items are output pixels, 921,600 per iteration, so the three benchmarks' rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_CameraViewOneAtATime)->Unit(benchmark::kMillisecond);

void BM_CameraViewEightAtATime(benchmark::State& state) {
    const std::vector<uint8_t> source = source_bytes();
    std::vector<uint8_t> out(size_t{kWidth} * kHeight * 3);
    const CameraViewJob job = job_over(source, out);
    // This untimed call tests for support and also renders one whole picture before timing starts.
    // SkipWithError only marks the run, so the return is needed to leave the function.
    if (!render_camera_view_avx2(job)) {
        state.SkipWithError("no AVX2");
        return;
    }
    for (auto _ : state) render_camera_view_avx2(job);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_CameraViewEightAtATime)->Unit(benchmark::kMillisecond);

void BM_CameraViewSlot(benchmark::State& state) {
    std::vector<uint8_t> source = source_bytes();
    MirnPluginFrame frame{};
    frame.width = kSourceWidth;
    frame.height = kSourceHeight;
    frame.pixel_format = 0;
    frame.planes[0] = source.data();
    frame.plane_sizes[0] = static_cast<int32_t>(source.size());
    // Rows are packed without padding: 5,760 bytes each, and 1,080 of them make up exactly the
    // plane size above.
    frame.strides[0] = kSourceWidth * 3;
    MirnPluginGlobalFunctions_s table{};
    fill_plugin_global_functions(&table, nullptr);
    const MirnPluginCameraCalibration camera = fisheye();
    const MirnPluginMat4 world{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    const MirnPluginVec3 target{0.3f, 0, -10};
    const MirnPluginVec3 up{0, 1, 0};
    std::vector<uint8_t> out(size_t{kWidth} * kHeight * 3);
    for (auto _ : state) {
        table.render_camera_view(&camera, nullptr, &frame, &world, &target, &up, 1.2f, kWidth, kHeight, out.data(),
                                 static_cast<int32_t>(out.size()));
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_CameraViewSlot)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Mirn

BENCHMARK_MAIN();
