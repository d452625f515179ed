#pragma once
// Mirn::Calibration: the rig calibration of one stitched video. The operator shows a printed
// ChArUco board to the cameras and captures image sets; each set's board corners are detected in
// every camera on an asynchronous task, and "Do Calibration" solves every camera's lens
// polynomial, image offset, position and rotation in the rig frame by staged robust least
// squares on a thread of its own ("Calibration"). Every state the solver publishes is written
// into the stitched video's camera-rig views by the next update, so the panorama follows the
// solve live. Each video cube owns one.
//
// Threads: construction, update, drawGui, startCalibration, setBoard, setBoardPreset and the
// capture-set entry points run on the render thread; the solver thread and the detection task
// share only `data` ("Calibration::data") and `liveState` ("Calibration::liveState"), always
// taken in that order. The solver holds `data` for its whole run: while isCalibrating() is true
// the render thread does not wait on it (new capture sets are refused, the board texture is not
// refreshed).
//
// The trap: the solver publishes into `liveState` from its own thread and the update applies it
// to the settings on the render thread; never touch the settings from the solver.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "graphics/texture/texture.h"
#include "gui/gui_open_file.h"
#include "math/vec.h"
#include "processing/auto_calibration/auto_calibration.h"
#include "processing/calibration/calibration_records.h"
#include "processing/calibration/capture_file.h"
#include "processing/calibration/downloaded_video_frame.h"
#include "processing/calibration/marker_check.h"
#include "utils/mutex.h"

namespace Mirn {

class Engine;
class ImDraw;
class RemoteCalibration;
class VideoCaptureBase;
struct UpdateContext;

// The operator's switches of the rig calibration (the panel sets them, the update and the overlay
// read them). Render thread only.
struct CalibrationToggles {
    bool showBoards = false;        // "Show Boards": every capture set's board or marker pose
    bool showMarkers = false;       // "Show Markers": the markers of the last marker-check step
    bool showCameras = false;       // "Show Cameras": a small frustum per camera
    bool showRays = false;          // "Show Rays": rays through the checked markers' corners
    bool showMarkerImages = false;  // "Marker Images": the marker pictures at the checked poses
    bool forceNonLinear = true;     // "Force Non-Linear": the marker check fits every marker
    bool lockedForward = false;     // "Locked Forward": the locked camera stays at the rig's front
};

class Calibration final : public CaptureSetSink {
public:
    // Scene event that asks for a capture of an image set, as the panel's "Capture Image Set".
    static constexpr uint32_t kCaptureEvent = 9;

    // A new calibration for the stitched video; `engine` may be null (no GPU resources, and the
    // board lives in the object instead of the application settings). Never fails.
    static void create(std::unique_ptr<Calibration>& out, Engine* engine,
                       const Config::PanoramaVideoSettings& settings);
    Calibration(Engine* engine, const Config::PanoramaVideoSettings& settings);
    // Cancels and joins a running solve and waits for a pending detection.
    ~Calibration() override;
    Calibration(const Calibration&) = delete;
    Calibration& operator=(const Calibration&) = delete;

    // Per frame (render thread): the remote calibration source copies a remote stitched video's
    // rig into the settings when one arrives; a requested capture (panel or scene event 9) is read
    // back and handed to detection; a finished detection is collected; a published state is
    // written into the rig views; the board texture follows the board settings; a requested marker
    // check runs to completion (the frame stalls); the check's rays and marker images go into the
    // scene's draw list when switched on; the continuous calibration takes its step.
    void update(UpdateContext* context, const Mat4& world, Config::PanoramaVideoSettings& settings,
                const std::vector<VideoCaptureBase*>& captures);
    // The calibration overlay in 3D over the video (`world` places the stitched video): capture
    // sets' boards, the checked markers and the cameras, each when switched on. With every
    // switch off nothing is drawn and no lock is taken.
    void drawOverlay(const Mat4& world, const Mat4& viewProjection, Config::PanoramaVideoSettings& settings);
    // The Calibration panel, one collapsing header: capture and solve, the captured image sets
    // with their inspection window, the options (board, marker, marker check, import/export,
    // review, overlay), presets and the rig parameters, whose editors `rigParameters` draws
    // inside the "Rig Parameters" node. An import picked in this call runs at its end.
    void drawGui(std::function<void()> rigParameters, Config::PanoramaVideoSettings& settings);
    // The stitched video's continuous calibration; empty without a usable CUDA device. Tests put
    // in a service of their own.
    AutoCalibration& getAutoCalibration() { return autoCalibration_; }

    // The live cameras follow the streams and the rig views (one per stream, in stream order). A
    // changed number of streams drops everything captured ("Number of cameras has changed.
    // Resetting calibration data").
    void updateCamerasFromSettings(const Config::PanoramaVideoSettings& settings);
    // "Do Calibration": stops a running solve and starts a new one from the state at the last
    // capture.
    void startCalibration(const Config::PanoramaVideoSettings& settings);
    // "Cancel": the solver stops at its next iteration and restores the rig as it was.
    void cancelCalibration();
    bool isCalibrating() const;
    // Waits for a running solve to end (tests, tools).
    void waitForCalibration();

    // The board of the next capture sets. Refused (logged, the board unchanged) outside the
    // panel's limits: capture files come from outside.
    void setBoard(const Config::CalibrationBoard& board) override;
    // A built-in board (0..3) with its square length replaced. Refused (logged, the board
    // unchanged) for another index or a square length that is not a positive length.
    void setBoardPreset(int32_t preset, float squareLength) override;
    Config::CalibrationBoard board() const;

    // Starts the detection of one capture set (frames of every camera, moved in). False, and the
    // frames dropped, while a detection is pending ("Wait for capture to complete") or a solve
    // runs ("Cannot add capture set while calibrating").
    bool addCaptureSet(std::vector<DownloadedVideoFrame>&& frames, const Config::PanoramaVideoSettings& settings);
    // addCaptureSet, then waits for the detection: true when a board was found (a usable view).
    bool addCaptureSetAndWait(std::vector<DownloadedVideoFrame> frames,
                              const Config::PanoramaVideoSettings& settings) override;

    // "Export Captures": every capture set of the live state with its images into a new capture
    // file in `folder`; the file's path, or "" (logged) when it could not be written. Refused
    // while a solve runs.
    std::string exportCaptures(const std::string& folder);
    // "Import Captures": drops everything captured, then detects every capture set of the file
    // anew with the current settings (blocks until done). Refused while a solve runs.
    void importCaptures(const std::string& path, const Config::PanoramaVideoSettings& settings);
    void requestCapture() { captureRequested_ = true; }
    // "Check Calibration Using Marker": the next update runs the marker check.
    void requestMarkerCheck() { markerCheckRequested_ = true; }
    bool markerCheckRequested() const { return markerCheckRequested_; }
    Mutex<CalibrationMarkerData>& calibrationCheckData() { return calibrationCheckData_; }
    CalibrationToggles& toggles() { return toggles_; }
    int32_t selectedPreset() const { return selectedPreset_; }
    // The marker textures of the "Marker Images" overlay, one per marker id seen.
    const std::map<int32_t, Texture>& markerImageTextures() const { return markerImageTextures_; }
    // The inspection window's set (1-based, 0 none) and image index within it.
    uint64_t inspectedCaptureSet() const { return inspectCaptureSet_; }
    uint64_t inspectedImageIndex() const { return inspectImageIndex_; }
    bool detectionPending() const { return detectionIdle_ == 0; }
    const DetectedBoardsAndMarkers& lastDetection() const { return lastDetection_; }

    Mutex<CalibrationData>& data() { return data_; }
    Mutex<CalibrationState>& liveState() { return liveState_; }
    const Texture& boardTexture() const { return boardTexture_; }
    // The board editor changed the board (in place: the application's, or this object's own
    // without an engine). A new layout discards every capture set, residual and solution (the
    // cameras stay); the board mesh follows the layout and square length.
    void boardEdited(const Config::CalibrationBoard& board, bool layoutChanged);
    // The "Calibration Board" and "Single Marker" editors of the panel.
    void drawBoardAndMarkerSettings();
    // The tree node "Remote Calibration##_calibration" with the remote source's picker, which
    // edits the settings' remote streamer and remote stitched video (nothing without a source).
    void drawRemoteCalibration(Config::PanoramaVideoSettings& settings);
    // Null without an engine.
    RemoteCalibration* remoteCalibration() { return remoteCalibration_.get(); }

private:
    // The remote calibration's frame: a received rig and a streamer found for it go into the
    // settings (and the states the undo history keeps) as changes from outside.
    void takeRemoteRig(Config::PanoramaVideoSettings& settings);
    struct CameraNames;

    void applyLiveState(Config::PanoramaVideoSettings& settings);
    void refreshBoardTexture();
    void joinSolver();
    void runMarkerCheck(const Config::PanoramaVideoSettings& settings, const std::vector<VideoCaptureBase*>& captures);
    void drawMarkerCheckInScene(ImDraw& draw, const Mat4& world, const Config::PanoramaVideoSettings& settings);
    // Boards, checked markers and cameras of the overlay, each when switched on.
    void drawCalibrationLines(const Mat4& world, const Mat4& viewProjection, Config::PanoramaVideoSettings& settings);

    // The panel's sections (calibration_panel.cpp, calibration_options_gui.cpp).
    bool drawCaptureControls(Config::PanoramaVideoSettings& settings);
    void drawCaptureSets(const CameraNames& names);
    void drawInspectionWindow(CalibrationData& data, CalibrationState& live,
                              const std::vector<const CapturedImage*>& images,
                              const std::vector<const CalibrationResidual*>& residuals, size_t setCount);
    void resetAfterDeletion();
    void drawOptions(Config::PanoramaVideoSettings& settings, std::string& importPath);
    void drawMarkerCheckSection(Config::PanoramaVideoSettings& settings);
    void drawRemoteAndPresets(Config::PanoramaVideoSettings& settings);
    void drawRigParameters(Config::PanoramaVideoSettings& settings, const std::function<void()>& rigParameters);

    Engine* engine_ = nullptr;
    std::thread solverThread_;
    std::atomic<bool> keepCalibrating_{false};
    std::atomic<bool> calibrating_{false};
    Mutex<CalibrationData> data_{"Calibration::data"};
    Mutex<CalibrationState> liveState_{"Calibration::liveState"};
    Mesh boardMesh_;
    bool captureRequested_ = false;
    uint32_t detectionIdle_ = 1;
    std::future<DetectedBoardsAndMarkers> detectionFuture_;
    DetectedBoardsAndMarkers lastDetection_;
    Texture boardTexture_;
    Config::CalibrationBoard boardTextureBoard_;
    Config::CalibrationBoard ownBoard_;
    Config::MarkerSettings ownMarkers_;
    Mesh markerMesh_;
    Texture markerTexture_;
    GuiOpenFile boardPngDialog_;
    GuiOpenFile markerPngDialog_;

    // Marker check and overlay.
    Mutex<CalibrationMarkerData> calibrationCheckData_{"Calibration::calibrationCheckData"};
    bool markerCheckRequested_ = false;
    CalibrationToggles toggles_;
    std::map<int32_t, Texture> markerImageTextures_;
    Mesh cameraMesh_;
    Shader boardShader_;   // "lines"
    Shader cameraShader_;  // "lines"

    // Panel state.
    GuiOpenFile exportDialog_;
    GuiOpenFile importDialog_;
    int32_t selectedPreset_ = -1;
    uint64_t inspectCaptureSet_ = 0;
    uint64_t inspectLoadedCaptureSet_ = 0;
    uint64_t inspectImageIndex_ = 0;
    std::map<int32_t, Texture> inspectTextures_;
    Texture inspectTexture_;

    AutoCalibration autoCalibration_;
    std::unique_ptr<RemoteCalibration> remoteCalibration_;
};

// Reprojection errors (pixels, mean over the corners) the operator judges a rig by.
inline constexpr float kGoodReprojectionError = 1.5f;
inline constexpr float kSuspectReprojectionError = 5.0f;
// The state's description with the verdict on its mean error: "Ok" below 1.5 px, "Check" below
// 5 px, "Bad" from there ("Calibration Completed Ok"); the bare description without an error.
std::string calibration_status_text(const CalibrationState& state);

// The body of one detection task: board corners (and, when asked, single markers) in every
// frame, stored into `data` and `liveState` when a usable board view was found. OpenCV failures
// are caught and logged; the set then counts as not found.
struct DetectionSettings {
    Config::CalibrationBoard board;
    bool lookForMarkers = false;
    float markerSide = 0.1f;
    bool aprilTagRefinement = false;
    Config::MarkerSettings markers;
};
DetectedBoardsAndMarkers detect_boards_and_markers(std::vector<DownloadedVideoFrame> frames,
                                                   std::vector<Config::PanoramaVideoStream> streams,
                                                   DetectionSettings settings, Mutex<CalibrationData>* data,
                                                   Mutex<CalibrationState>* liveState);

// One whole solve (the solver thread's body). Clears `calibrating` on every ending.
void do_calibration(Mutex<CalibrationData>* data, Mutex<CalibrationState>* liveState,
                    const std::atomic<bool>* keepCalibrating, std::atomic<bool>* calibrating);

// The solver's final adjustment alone (every pass, with its per-iteration states into
// `liveState` and the history of `data`), from the given cameras and boards, which receive the
// result. For measuring it; the solver thread runs the whole do_calibration.
bool final_adjustment(Mutex<CalibrationData>* data, Mutex<CalibrationState>* liveState,
                      std::vector<CalibrationCamera>& cameras, std::vector<CalibrationBoardPose>& boards);

// The rig turned about the origin so that the locked camera has `lockedRotation` (w first).
void align_rig_to_locked_camera(std::vector<CalibrationCamera>& cameras, std::vector<CalibrationBoardPose>& boards,
                                int32_t lockedCameraNo, const float lockedRotation[4]);

}  // namespace Mirn
