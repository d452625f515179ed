#pragma once
// Mirn::HorizonCalibration: levels a stitched video's camera rig from markers placed on the
// floor. Captured marker poses are fitted with a plane; the rotation that turns the plane's
// normal onto the rig's up axis (+y) becomes the rig's `global_rotation` and the markers' mean
// height its `distance_to_floor`. "Bake Angles" then moves the global rotation into the camera
// views, leaving the rig rotation at zero.
//
// Each video cube owns one. A capture locates one marker of the video's "horizon_marker" settings
// in the cameras' current pictures with the rig calibration's cameras (locate_marker), one frame
// after "Capture Markers".
//
// Render thread only. The trap: the capture needs the rig calibration's `liveState`, which a
// running rig solve publishes into; a capture during a solve is refused rather than stalling the
// frame on the solver.

#include <memory>
#include <vector>

#include "graphics/mesh/mesh_factory.h"
#include "gui/gui_open_file.h"
#include "graphics/texture/texture.h"
#include "math/vec.h"

namespace Mirn {

class Calibration;
class Engine;
class VideoCaptureBase;
struct UpdateContext;
namespace Config {
struct PanoramaVideoSettings;
}

class HorizonCalibration {
public:
    struct Marker {
        Vec3 position;                    // marker centre in the rig's horizon frame
        Quat orientation = quat_identity();
        Quat correction = quat_identity();  // horizon rotation applied since capture or the last bake
        float error = 0;                  // mean residual of the capture
    };

    // A new state: no markers, "Show Markers" on, horizon identity, and the marker outline mesh
    // (a 2 x 2 board of the settings' `horizon_marker.marker_side_m`) from the engine's mesh
    // factory; without graphics the mesh stays empty. Never fails.
    static void create(std::unique_ptr<HorizonCalibration>& out, Engine* engine,
                       const Config::PanoramaVideoSettings& settings);

    // Per frame: serves a capture request (a marker located in the captures' pictures with the
    // rig calibration's cameras; refused with "Error Capturing Marker!" without a rig calibration
    // or while it solves) and draws the markers where they were captured, seen through the rig's
    // current global rotation.
    void update(UpdateContext* context, const Mat4& world, Config::PanoramaVideoSettings& settings,
                Calibration* calibration, const std::vector<VideoCaptureBase*>& captures);
    // The panel: "Capture Markers", "Calibrate" (from three markers on), the marker list and
    // "Horizon Calibration Settings" (the marker's own settings and printable image).
    void drawGui(Config::PanoramaVideoSettings& settings);
    // Moves the rig rotation into the views: for every enabled stream's view, rotation := rig
    // rotation x view rotation (a quaternion), position := rig rotation applied to it; the marker
    // corrections become the identity and `global_rotation` Euler degrees (0, 0, 0). Every
    // enabled camera keeps its pose in the panorama.
    void bakeAngles(Config::PanoramaVideoSettings& settings);
    // Fits the horizon to the markers (at least three, not on one line; a plane that does not
    // pass through the rig centre); false with a warning and nothing changed otherwise. The plane
    // is the total least-squares fit of the positions (any orientation, a level floor included);
    // its normal is taken on the rig's side, and a normal already along +y or -y gives the
    // identity or half a turn about x.
    bool fit(Config::PanoramaVideoSettings& settings);

    void addMarker(const Marker& marker) { markers_.push_back(marker); }
    void requestCapture() { captureRequested_ = true; }

    const std::vector<Marker>& markers() const { return markers_; }
    bool showMarkers() const { return showMarkers_; }
    bool captureFailed() const { return captureFailed_; }
    Quat horizon() const { return horizon_; }
    const Mesh& markerMesh() const { return markerMesh_; }

private:
    bool capture(const Config::PanoramaVideoSettings& settings, Calibration* calibration,
                 const std::vector<VideoCaptureBase*>& captures);

    Engine* engine_ = nullptr;
    bool captureRequested_ = false;
    std::vector<Marker> markers_;
    bool showMarkers_ = true;
    bool captureFailed_ = false;
    Quat horizon_ = quat_identity();
    Mesh markerMesh_;
    Texture markerTexture_;
    GuiOpenFile markerPngDialog_;
};

}  // namespace Mirn
