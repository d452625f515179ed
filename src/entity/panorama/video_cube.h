#pragma once
// Mirn::VideoCube: the renderer of a stitched panorama video. Each enabled stream is a calibrated
// camera of the rig (fisheye lens polynomial, image offset, pose); every frame the cube
// projects all cameras onto the selected geometry around the viewer (a sphere at the stitch
// distance, ...) and blends them where their images overlap, in one GPU program per stream list
// ("video_cube_rgb": all streams, the left eye's, the right eye's), rebuilt only when one of its
// compile-time switches changes.
//
// Render thread only; the frame cache is the one member shared with capture threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "entity/panorama/panorama_video_utils.h"
#include "entity/panorama/stream_picture.h"
#include "entity/panorama/video_color.h"
#include "entity/panorama/video_renderer.h"
#include "graphics/shader/shader.h"
#include "math/ray.h"
#include "processing/geometry/geometry_provider.h"

namespace Mirn {

class StreamPictureCheck;

class Calibration;
class VideoCaptureBase;
class Engine;
class Entity;
class HorizonCalibration;
class HorizonDragTool;
class Lut;
class ManualAdjustment;
class PanoramaVideoApi;
class RawRecorderThreadedApi;
struct VideoCubeHorizon;
namespace Config {
struct CameraRigSettingsView;
struct StitchAdjustment;
}  // namespace Config

// The plane of a seam adjustment: its normal from the angles (x, y) in degrees,
// R_y(y) R_x(x) (0, 1, 0) = (sin y sin x, cos x, cos y sin x); x = 0 is a horizontal plane.
Vec3 stitch_plane_normal(Vec3 planeAdjustment);
// The starting plane between two cameras: through the rig origin and the midpoint M of the points
// 5 m ahead of each, separating them; the angles invert the normal exactly (x = acos(n.y),
// y = atan2(n.x, n.z), degrees), the offset 0. Zero when the cameras give no plane.
Vec3 stitch_plane_start(const Config::CameraRigSettingsView& first, const Config::CameraRigSettingsView& second);
// Appends a seam between two stream ids (the smaller first) unless one exists: false for the same
// id twice ("Can't add stitch zone position control between same camera") or an existing pair.
bool add_stitch_adjustment(Config::PanoramaVideoSettings& settings, int32_t idA, int32_t idB);
// Whether the gamma correction would only take the picture there and back: one camera whose
// colour takes no stage between the light it is summed in and the picture again (no vignetting
// compensation, gains, curve, key or seams). Its weight is then 1, and the power of 2.2 and its
// inverse give the picture back to far less than an 8-bit step: the program leaves them out.
bool gamma_round_trip_only(const Config::PanoramaVideoSettings& settings, const std::vector<int32_t>& ids);
// Whether the stitched picture can be see-through (alpha below 1, a chroma key, a matte): it is
// then blended; otherwise it replaces what it covers.
bool stitched_video_translucent(const Config::PanoramaVideoSettings& settings, bool matte);
// Moves every listed view so that the view of `streamId` sits at the rig origin.
void center_rig_position_on(Config::PanoramaVideoSettings& settings, const std::vector<int32_t>& ids, int32_t streamId);
// Turns the listed views rigidly about the rig origin so that the view of `streamId` looks along
// `newForward`.
void center_rig_rotation_on(Config::PanoramaVideoSettings& settings, const std::vector<int32_t>& ids, int32_t streamId,
                            Quat newForward);

class VideoCube final : public VideoRenderer {
public:
    struct SpaceSharingEntry {
        Vec3 position;  // world position of another cube's entity
        float distance = 0;
    };

    // The switches of a program that decide, beyond the draw's own (sphereRays, everyCamera,
    // placementWrites, gammaRoundTripOnly, flags), which uniforms it has: its seam count
    // (STITCH_ZONE_ADJUSTMENTS) and space sharing (USE_SPACE_SHARING). A program keeps those of
    // its build until it is rebuilt, so a seam or space sharing changed other than through the
    // editor takes effect at the next rebuild; until then the draw sets the uniforms of the
    // program's stages, not of the settings'.
    struct ProgramSwitches {
        int32_t seams = 0;
        bool spaceSharing = false;
        static ProgramSwitches of(const Config::PanoramaVideoSettings& settings);
    };

    // Everything one draw of the program needs (the values of one view).
    struct DrawInputs {
        const DrawContext* context = nullptr;
        Mat4 world = mat4_identity();
        Mat4 viewProjection = mat4_identity();
        const std::vector<int32_t>* ids = nullptr;  // the program's stream list
        std::vector<Texture> textures;               // one per id
        Config::PanoramaVideoSettings* settings = nullptr;
        Texture depthTexture;
        bool manualAdjustment = false;
        Texture manualAdjustmentTexture;
        std::vector<MeshWithTransform> meshes;
        int32_t highlighted1 = -1, highlighted2 = -1;  // camera ids of the seam under the pointer
        Texture curveTexture;
        const Lut* lut = nullptr;  // the loaded colour table, if any
        Texture matteTexture;      // empty while the matte has no picture
        std::vector<SpaceSharingEntry> sharing;
        VideoShaderFlags flags;
        int32_t sharingCount = 0;
        VideoPlacementInputs placement;  // aligned with `ids`
        // A draw of part of a larger list: each id's place in that list and its length, which
        // stripe the placement ids; empty for a whole list.
        std::vector<int32_t> placementStripe;
        int32_t placementStripes = 0;
        // The program was built to project every point through every camera of `ids` (no
        // per-point culling), as the footprint groups' programs are.
        bool everyCamera = false;
        // False for a program built without placement-id writes (its cameras write none).
        bool placementWrites = true;
        bool automaticVideoPacking = false;
        // The program was built with the gamma short cut (gamma_round_trip_only): it has no
        // vignetting uniforms to set.
        bool gammaRoundTripOnly = false;
        // The plain sphere seen from inside by a perspective view (sphereRays): each pixel is
        // shaded where its line of sight meets the sphere of the mesh's radius, with the
        // program built for it (SPHERE_RAYS 1, or 2 from the cameras' centre). The eye and the
        // lines of sight in mesh space: the direction at window point (x, y) is x rays[0] +
        // y rays[1] + rays[2].
        int32_t sphereRays = 0;
        Vec3 eye;
        Vec3 rays[3];
        // The program's switches; none: those the settings give now (a program just built).
        std::optional<ProgramSwitches> built;
    };

    // Null without enabled streams ("Can't have a video cube when there are no streams"). Adds a
    // default view for every stream without one; with `layout` a rig that got views is laid out
    // in a ring. `recorder` may be null.
    static VideoCube create(Engine* engine, Config::PanoramaVideoSettings* settings, Entity* owner,
                            RawRecorderThreadedApi* recorder, bool layout);

    VideoCube();
    ~VideoCube() override;
    VideoCube(VideoCube&&) noexcept;
    VideoCube& operator=(VideoCube&&) noexcept;

    std::shared_ptr<FrameCacheManager> getFrameCacheManager() override;
    void drawRendererGui(GuiParameters* parameters, Config::PanoramaVideoSettings* settings,
                         const StreamPictures& pictures) override;
    void update(UpdateContext* context, const Mat4& world, Config::EntitySettings* entitySettings,
                Config::PanoramaVideoSettings* settings, const StreamPictures& pictures) override;
    void draw(DrawContext* context, const Mat4& world, const Mat4& viewProjection,
              Config::PanoramaVideoSettings* settings, const StreamPictures& pictures) override;
    Config::PanoramaVideoType getRendererType() const override;
    bool isValid() const override { return impl_ != nullptr; }

    // The rig calibration of this video (capture sets, solves, their overlay); null for an invalid
    // cube.
    Calibration* getCalibration();

    // The first provider reporting that geometry type; null with "Unable to find specified geometry".
    GeometryProvider* getGeometryProvider(int32_t geometryType);
    // Every provider, in the order of the editor's "Type" combo (sphere, GPU auto, model, external).
    std::vector<GeometryProvider*> geometryProviders();
    // The editor's choice among geometryProviders() (starts at the settings' `geometry`).
    int32_t selectedProvider() const;
    void setSelectedProvider(int32_t index);
    // The triangles (model space) the model geometry loaded for a `model_path`; null when none.
    const std::vector<Triangle>* getModelTriangles(const std::string& path) const;

    // The program for a stream list: the switch lines (programDefines), from the engine's shader
    // factory (which shares identical switch sets); the program of given lines.
    static Shader buildProgram(Engine* engine, const Config::PanoramaVideoSettings& settings,
                               const std::vector<int32_t>& ids, int32_t sharingCount, bool lutActive,
                               int32_t sphereRays = 0);
    static Shader buildProgram(Engine* engine, const std::vector<std::string>& defines);
    static std::vector<std::string> programDefines(const Config::PanoramaVideoSettings& settings,
                                                   const std::vector<int32_t>& ids, int32_t sharingCount,
                                                   bool lutActive, bool matteActive, int32_t sphereRays = 0);
    // For a draw of the plain sphere seen from inside from `eyeWorld` into the viewport bound
    // now (the settings, ids, pictures, flags and the one mesh set): whether the sphere leaves no
    // edge in the view (a perspective view from the eye), and how it is drawn: inputs.sphereRays
    // 0 where the interpolated points give the same picture, else 1 or 2, with the eye and the
    // lines of sight.
    static bool findSphereRays(DrawInputs& inputs, Vec3 eyeWorld);
    // Sets every uniform and draws every valid mesh; nothing without ids.
    static void setUniforms(Shader& program, const DrawInputs& inputs);
    // The greyed editor shown while the entity has no cube.
    static void drawInactiveGui();
    // The colour section's "Individual Gain Adjustments": one gain per camera of `sortedIds` that
    // has a view, editable only while the basic colour adjustments are on.
    static void drawGainGui(const std::vector<int32_t>& sortedIds, Config::PanoramaVideoSettings* settings);
    static int32_t stitchAdjustmentCount(const Config::PanoramaVideoSettings& settings);
    // One texture per id: the stream's picture; the engine's placeholder where it has none or
    // the picture is empty. A stream's picture goes through `check` when one is given.
    static std::vector<Texture> collectStreamTextures(Engine* engine, const std::vector<int32_t>& ids,
                                                      const StreamPictures& pictures,
                                                      StreamPictureCheck* check = nullptr);

    // The state a test or the editor reads.
    const std::vector<int32_t>& streamIds() const;
    const std::vector<int32_t>& leftIds() const;
    const std::vector<int32_t>& rightIds() const;
    const std::vector<SpaceSharingEntry>& sharing() const;
    int32_t programBuilds() const;  // builds of the three programs since creation (3 at creation)
    // The hand-set distances of this cube (null while the cube is empty).
    ManualAdjustment* manualAdjustment();
    // The seam whose controls the pointer is over (camera ids; -1 for none).
    void setHighlighted(int32_t camId1, int32_t camId2);
    // The colour editor's state owned by this renderer (all null while invalid).
    VideoColorSlots colorSlots();
    // Builds the three programs again (the editor after adding or deleting a seam).
    void rebuildPrograms(Config::PanoramaVideoSettings* settings);

    // Horizon (video_cube_horizon.cpp). The update's horizon step: with "Drag To Adjust" on, the
    // ring around the viewer and the mouse drag of the rig angles; then the horizon calibration.
    void updateHorizon(UpdateContext* context, const Mat4& world, Config::PanoramaVideoSettings* settings,
                       const std::vector<VideoCaptureBase*>& captures);
    // The editor's "Horizon" section; closed, it switches "Drag To Adjust" off.
    void drawHorizonGui(GuiParameters* parameters, Config::PanoramaVideoSettings* settings);
    bool horizonDrag() const;
    void setHorizonDrag(bool on);
    HorizonDragTool* horizonDragTool();
    HorizonCalibration* horizonCalibration();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    // Editor state: the camera pair combos and the calibration's "New Forward".
    int pairCam1_ = 0;
    int pairCam2_ = 1;
    Quat newForward_ = quat_identity();
    std::unique_ptr<VideoCubeHorizon> horizon_;
};

// The plug-in function `set_external_geometry` once the host has resolved its entity reference:
// hands the triangle list (9 floats per triangle) to the external geometry of the video's cube.
// False without change for a null video or pointer, a renderer that is no video cube, or floats
// the geometry refuses (ExternalGeometry::setMesh).
bool set_external_geometry(PanoramaVideoApi* video, const float* floats, int64_t count);

}  // namespace Mirn
