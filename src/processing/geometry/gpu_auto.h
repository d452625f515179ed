#pragma once
// Mirn::GpuAuto: the stitching geometry that measures, every frame and entirely on the GPU, how
// far away the scene is in each direction around the camera rig, and hands the video cube a depth
// map that pushes each direction of a unit sphere out to that distance.
//
// It is a plane sweep over concentric spheres: for every texel of an equirectangular map and each
// of N candidate distances, the point at that distance is projected into every camera through its
// fisheye polynomial; each camera that sees it builds a 32-bit ring pattern of brightness
// comparisons around it (an LBP descriptor) and the agreement of the patterns (mean Hamming
// distance) is the similarity of that distance. The similarity volume is blurred, the best
// distance per texel chosen where enough distances are valid, and the choice smoothed in space
// and time, with a per-row fall-back for texels without a reliable answer and extra blending
// towards the poles. "Lock Auto-Stitch" freezes the map.
//
// Map convention (shared with the video cube): for a unit direction (x, y, z),
// u = 0.5 - atan2(-x, -z) / 2pi and v = 1 - acos(y) / pi; v = 0 is straight down, u = 0.5 straight
// ahead (-z), u = 0.75 towards +x. The map repeats in u and clamps in v.
//
// Render thread only, with the OpenGL context current. The GPU objects are made at the first
// update, so a cube that never selects this geometry costs no GPU memory or program builds.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "processing/geometry/geometry_provider.h"

namespace Mirn {

namespace Config {
struct CameraRigSettingsView;
}

// One row of the depth-map quality table.
struct GpuAutoQualityRow {
    const char* text = "";        // the "Depth Map Res." combo text
    int32_t width = 0;            // depth-map width W (azimuth)
    int32_t height = 0;           // depth-map height H (inclination)
    int32_t distanceCount = 0;    // candidate distances N
};
inline constexpr int32_t kGpuAutoQualityCount = 4;
// The row of a quality value; a value outside the table gives the first row.
GpuAutoQualityRow gpu_auto_quality_row(int32_t quality);

// The N candidate distances from `minDistance` to `maxDistance`, evenly spaced in the angle that
// half the mean spacing of consecutive views subtends (dense near the rig, sparse far away). With
// fewer than two views the spacing is taken as 0.1 m; it is never below 0.01 m.
std::vector<float> gpu_auto_candidate_distances(const std::vector<Config::CameraRigSettingsView>& views,
                                                float minDistance, float maxDistance, int32_t count);
// The angular size of one camera pixel in degrees, averaged over the listed streams from each
// view's lens radius at one degree and its stream's height. 0.1 when no stream can say (no view,
// no stream, or zero heights), so the patterns never get an infinite step.
float gpu_auto_degrees_per_pixel(Config::PanoramaVideoSettings* settings, const std::vector<int32_t>& streamIds);
// Weight of the memory in the temporal mix, and the largest change per frame, for a "Speed".
float gpu_auto_temporal_weight(float speed);
float gpu_auto_temporal_max_move(float speed);

class GpuAuto final : public GeometryProvider {
public:
    struct New {
        // `streamIds` (not owned) is the cube's camera order and must outlive the provider;
        // `videoCount` is the number of cameras. An empty handle without engine or ids.
        static GpuAuto create(Engine* engine, int32_t videoCount, Config::PanoramaVideoSettings* settings,
                              const std::vector<int32_t>* streamIds, const std::string& name);
    };
    GpuAuto();
    ~GpuAuto() override;
    GpuAuto(GpuAuto&&) noexcept;
    GpuAuto& operator=(GpuAuto&&) noexcept;

    // Runs the pipeline once unless locked; `textures` holds one picture per stream id, in order.
    void update(UpdateContext* context, Config::PanoramaVideoSettings* settings, const Mat4& world,
                std::vector<Texture> textures, Entity* owner) override;
    // The W x H map of distances in metres (32-bit float red); empty before the first update.
    Texture getDepthTexture() override;
    // The unit sphere (H rings, W segments) with the identity: the cube scales it by the map.
    std::vector<MeshWithTransform> getMeshWithTransforms(Config::PanoramaVideoSettings* settings) override;
    void drawGui(Config::PanoramaVideoSettings* settings) override;
    void drawExtraGui(Config::PanoramaVideoSettings* settings) override;
    GeometryProviderName getName() const override;
    void drawDebugOverlay(const Mat4& /*modelViewProjection*/, const Mat4& /*world*/) override {}
    bool isValid() const override { return impl_ != nullptr; }

    // What the controls change, for the editor and tests.
    bool running() const;               // false while "Lock Auto-Stitch" is ticked
    void setRunning(bool running);
    void requestReset();                // takes effect at the next running update
    // Stores the quality in the settings and rebuilds the provider from its initial state.
    void setQuality(Config::PanoramaVideoSettings* settings, int32_t quality);
    // After a change of the settings' min or max distance, or of its speed.
    void distancesChanged(Config::PanoramaVideoSettings* settings);
    void speedChanged(Config::PanoramaVideoSettings* settings);

    GpuAutoQualityRow quality() const;
    const std::vector<float>& depthDistances() const;
    float degreesPerPixel() const;
    float temporalWeight() const;
    float temporalMaxMove() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
