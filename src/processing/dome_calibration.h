#pragma once
// Mirn::DomeCalibration: which direction every output pixel of a dome shows. The outputs (one per
// projector) lie side by side in the span, the bounding box of the monitors; for each span pixel
// the calibration holds the viewing direction in the camera frame (x right, y up, -z forward),
// or (0, 0, 0) for none. The dome renderer samples it as a float texture, row 0 at the top of
// the span. The grid is kept in "dome_calibration.bin" in the program's data folder
// (dome_calibration_file.h), taken only when its size fits the span.
//
// A run measures the grid: for every monitor except the GUI monitor, three marker boards (the
// selected layout and its neighbours) are shown one after the other, each photographed after
// 1.5 s by one calibrated camera of a stitched panorama video that sees the whole dome. A worker
// thread ("Dome Calibration Processing") then detects the markers, pairs every corner's monitor
// pixel with its camera ray, fits a smooth surface per monitor and fills the grid under the data
// mutex; the render thread polls its status once per frame, uploads and saves the result (also
// after a cancel) and shows the photographs with their corners in the panel.
//
// Threads: everything here on the render thread with the GL context current, except the static
// processing functions (any thread) and the worker. The trap: the worker shares only the grid
// (under its mutex), the running flag and the status; it is always joined before a new run or
// destruction.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "generated_settings/camera_rig_settings.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/texture/texture.h"
#include "math/quat.h"
#include "math/vec.h"
#include "processing/calibration/downloaded_video_frame.h"
#include "processing/dome_calibration_file.h"
#include "window/window.h"

namespace cv {
class Mat;
}

namespace Mirn {

class Engine;
namespace Config {
struct DomeOutputSettings;
}  // namespace Config

// The bounding box of the monitors: its size, and the offset that takes a desktop pixel to a
// span pixel. Empty list: a 1 x 1 span.
struct DomeSpan {
    Vec2i size{1, 1};
    Vec2i offset;
};
DomeSpan dome_span(const std::vector<MonitorRect>& monitors);
// A display of span size split into cols x rows equal tiles, listed column by column (down the
// first column first); none for a grid without columns or rows.
std::vector<MonitorRect> mosaic_tiles(Vec2i spanSize, int32_t cols, int32_t rows);

// Reads a calibration file made for `span`; false, with the data untouched, for a missing or
// header-only file (silently), a wrong magic, another span size or a size that is not exactly
// 12 + 12 x width x height bytes (each logged).
bool load_calibration_data_from_disk(const std::string& path, std::vector<Vec3>& data, Vec2i span);
// Writes the grid (width x height entries) atomically, the folder created first and a previous
// file kept beside it as path + ".bak"; false when the size does not match or the write failed
// (logged).
bool save_calibration_data_to_disk(const std::string& path, const std::vector<Vec3>& data, Vec2i span);

// The camera ray of an image point: angle from the optical axis (radians), origin and direction.
struct CameraRay {
    float theta = 0.0f;
    Vec3 origin;
    Vec3 direction;
};

class DomeCalibration {
public:
    // The ray through image point (u, v) of a camera of `width` x `height` pixels under the rig's
    // lens model, for u = (width / height) px / width and v = 1 - py / height of pixel (px, py)
    // from the top-left: the height spans -1..1 and the width -aspect..aspect around the centre
    // before the view's offset is taken off; r = k0 theta + ... + k4 theta^5 is inverted by
    // bisection on [0, max_theta]. The view's rotation, then `rotation`, turn the camera's -z
    // axis; origin = rotation(view position) + translation. Pure; any thread.
    static CameraRay project_point(const Config::CameraRigSettingsView& view, int32_t width, int32_t height,
                                   Vec3 translation, const Quat& rotation, Vec2 point);

    enum class State : int32_t { NotCalibrated = 0, Calibrating = 1, Calibrated = 2, Failed = 3 };

    // A grid of markers tiling one monitor: marker n at column n mod markersX, row n div
    // markersX, its top-left corner at (column, row) x (markerSize + separation) pixels.
    struct BoardLayout {
        int32_t markersX = 0;
        int32_t markersY = 0;
        int32_t markerSize = 0;
        int32_t separation = 0;
        std::string label;  // "12x7 markers"
        bool operator==(const BoardLayout&) const = default;
    };
    // The layouts of one monitor, largest markers first, and the selected one.
    struct BoardChoice {
        std::vector<BoardLayout> layouts;
        int32_t selected = 0;
    };
    // Marker side limits as fractions of the monitor width.
    static constexpr float kMaxMarkerFraction = 0.2f;
    static constexpr float kMinMarkerFraction = 0.02f;

    // The next grid after (previousX, previousY) whose markers tile the monitor leaving at most
    // 4 pixels in each direction, searching marker sizes from `startSize` up (fewer markers) or
    // down (more), the least leftover among the sizes that give that grid. False, with an empty
    // layout, when there is none.
    static bool findBoardLayout(const MonitorRect& monitor, int32_t startSize, int32_t previousX, int32_t previousY,
                                float maxMarkerFraction, float minMarkerFraction, BoardLayout& layout, bool decreasing);
    // The layouts of a monitor from the largest markers down to fewer than 1000 markers, the one
    // nearest 0.07 x width selected. None: state Failed with "Unable to find good values for
    // board/marker size" and an empty choice.
    static BoardChoice choosePatternSizes(const MonitorRect& monitor, State& state, std::string& error,
                                          float maxMarkerFraction, float minMarkerFraction);
    // One detected marker corner: where it lies on its monitor (pixels from the top-left, y down)
    // and the direction of the camera ray that sees it (rig frame turned by the rig's rotation).
    struct Correspondence {
        float boardX = 0.0f;
        float boardY = 0.0f;
        Vec3 direction;
    };
    // A photograph of one board on one monitor; slot 0, 1, 2: the layout before the selected one,
    // the selected one, the one after it.
    struct CapturedImage {
        int32_t monitor = 0;
        int32_t slot = 0;
        BoardLayout layout;
        DownloadedVideoFrame frame;
    };
    enum class ProcessStatus : int32_t { Idle = 0, Running = 1, Finished = 2, Aborted = 3 };

    // The marker dictionary (OpenCV predefined id) and corner refinement of a
    // Config::DomeCalibrationDictionary value; any other value ends the program.
    static int32_t arucoDictionaryId(int32_t dictionary);
    static int32_t cornerRefinement(int32_t dictionary);
    // The layout as black markers on white, an 8-bit BGR image of `size` (marker 0 at the top-left,
    // no margin).
    static cv::Mat drawBoardImage(Vec2i size, const BoardLayout& layout, int32_t dictionary);
    // The same as tightly packed BGR bytes (the caller needs no OpenCV).
    static std::vector<uint8_t> boardImageBytes(Vec2i size, const BoardLayout& layout, int32_t dictionary);
    // The camera or board debug image of monitor m, slot k beside calibration file `file`.
    static std::string debugImagePath(const std::string& file, int32_t monitor, int32_t slot, bool board);
    // Markers found in the photograph, each corner paired with its board point from the layout
    // (4 per marker). With non-empty paths the photograph and the board, corners circled, are
    // written there as PNGs 1920 pixels wide. A frame that is not RGB or RGBA gives none.
    static std::vector<Correspondence> detectBoardCorrespondences(const DownloadedVideoFrame& frame,
                                                                  const BoardLayout& layout,
                                                                  const Config::CameraRigSettingsView& view,
                                                                  Vec2i monitorSize, const Quat& rigRotation,
                                                                  const std::string& cameraPath,
                                                                  const std::string& boardPath, int32_t dictionary);
    // The processing of one run: per monitor while `running`, the correspondences of its
    // photographs fitted and evaluated into its pixels of `data` (span order, under
    // `dataMutex`); a monitor without correspondences, or whose fit gives values that are not
    // finite floats (logged), stays as it is. Debug images go beside `filePath` (none when it is
    // empty). Finished, or Aborted when `running` was cleared.
    static ProcessStatus processCaptures(const std::vector<MonitorRect>& monitors, const DomeSpan& span,
                                         const Config::CameraRigSettingsView& view, const Quat& rigRotation,
                                         const std::string& filePath, int32_t dictionary,
                                         std::vector<CapturedImage> captures, std::vector<Vec3>& data,
                                         std::mutex& dataMutex, const std::atomic<bool>& running);

    // A Mosaic display split into tiles, column by column (index counts down the first column);
    // the monitors as they are when the topology is off, unsupported or not a single grid
    // without overlap (logged where the driver reported a problem).
    static std::vector<MonitorRect> applyMosaic(const std::vector<MonitorRect>& monitors, Vec2i spanSize);

    // What the calibration camera gives: its frame (when asked to grab), the rig view of its
    // stream and the rig's rotation.
    struct CameraShot {
        DownloadedVideoFrame frame;
        Config::CameraRigSettingsView view;
        Quat rigRotation = quat_identity();
    };
    // Resolves the calibration camera of the settings; grab: also take its current frame. Empty
    // when the camera, its stitched video or its rig view is missing.
    using CameraSource = std::function<std::optional<CameraShot>(const Config::DomeOutputSettings&, bool grab)>;
    struct CaptureRequest {
        int32_t monitor = 0;
        int32_t slot = 0;
        BoardLayout layout;
    };

    // The engine's window's monitors (a Mosaic display split into its tiles in fullscreen) and the
    // file in the program's data folder.
    static std::unique_ptr<DomeCalibration> create(Engine& engine);
    // Given monitors and file (tests, tools); with an engine, the camera comes from its scenes.
    // A span larger than the GL allows for a texture is refused (logged) with null.
    static std::unique_ptr<DomeCalibration> createFor(const std::vector<MonitorRect>& monitors, std::string filePath,
                                                      Engine* engine = nullptr);
    ~DomeCalibration();
    DomeCalibration(const DomeCalibration&) = delete;
    DomeCalibration& operator=(const DomeCalibration&) = delete;

    // One step per frame with the dome settings: show the next pattern, photograph it, hand the
    // photographs to the worker, take its result; import and export requests.
    void update(const Config::DomeOutputSettings& settings);
    // Over the outputs after the projector pass, while a run shows its patterns ("Processing..."
    // while the worker runs).
    void drawPatterns();
    // Over the outputs while no calibration was loaded or made: without one every output pixel
    // is black, so each monitor says what is missing and where the calibration file goes.
    void drawMissingNotice();
    // The calibration's part of the dome panel.
    void drawGui(Config::DomeOutputSettings& settings);
    // The panel's Start: requests for every monitor but the GUI monitor, GUI hidden. Refused
    // (state Failed, text set, GUI kept) when no monitor would be photographed.
    bool startCalibration(Config::DomeOutputSettings& settings);
    // The panel's Cancel: the worker stops after the surface block it is fitting.
    void cancel() { running_.store(false); }
    // The File menu's import (a calibration file made for this span becomes the machine's own) and
    // export (only while calibrated); carried out by the next update.
    void requestImport(std::string path) { importPath_ = std::move(path); }
    void requestExport(std::string path) { exportPath_ = std::move(path); }

    // The direction grid as an RGB float texture of the span's size, nearest filtering.
    const Texture& calibrationTexture() const { return texture_; }
    const Texture& patternTexture() const { return patternTexture_; }
    State state() const { return state_; }
    const std::string& errorText() const { return error_; }
    ProcessStatus processStatus() const { return ProcessStatus(status_.load()); }
    bool isRunning() const { return running_.load(); }
    const DomeSpan& span() const { return span_; }
    const std::vector<MonitorRect>& monitors() const { return monitors_; }
    const std::string& filePath() const { return filePath_; }
    const std::vector<BoardChoice>& boardChoices() const { return choices_; }
    const std::vector<CaptureRequest>& pendingRequests() const { return requests_; }
    bool hasInspectionImages() const { return hasInspectionImages_; }
    // The inspection viewer's monitor and slot.
    std::pair<size_t, size_t> inspectionCursor() const { return {cursorMonitor_, cursorSlot_}; }
    // A copy of the grid (under its lock).
    std::vector<Vec3> calibrationData() const;

    // Tests: the camera, and how long a pattern shows before its photograph (1.5 s).
    void setCameraSource(CameraSource source) { cameraSource_ = std::move(source); }
    void setPatternDwell(std::chrono::milliseconds dwell) { dwell_ = dwell; }

private:
    DomeCalibration() = default;
    void rebuildChoices(int32_t dictionary);
    void drawPatternTexture(const CaptureRequest& request, int32_t dictionary);
    std::optional<CameraShot> engineCamera(const Config::DomeOutputSettings& settings, bool grab) const;
    void capture(const Config::DomeOutputSettings& settings);
    void takeOverResult();
    void handleFileRequests();
    bool saveData(const std::string& path);
    bool loadInspectionImages(const std::string& path);
    void saveInspectionImages(const std::string& path);
    void setGuiHidden(bool hidden);
    void drawInspection();
    void joinWorker();

    Engine* engine_ = nullptr;
    ImDrawContext imDraw_;
    std::vector<MonitorRect> monitors_;
    DomeSpan span_;
    std::string filePath_;
    mutable std::mutex dataMutex_;  // "DomeCalibration::calibrationData": the grid
    std::vector<Vec3> data_;
    Texture texture_;
    Texture patternTexture_;
    State state_ = State::NotCalibrated;
    std::string error_;

    std::vector<BoardChoice> choices_;
    float maxMarkerFraction_ = kMaxMarkerFraction;
    float minMarkerFraction_ = kMinMarkerFraction;
    int32_t choicesDictionary_ = -1;

    std::vector<CaptureRequest> requests_;
    std::vector<CapturedImage> captured_;
    bool waitingForCapture_ = false;
    std::chrono::steady_clock::time_point timer_;
    std::chrono::milliseconds dwell_{1500};
    CameraSource cameraSource_;

    std::atomic<bool> running_{false};
    std::atomic<int32_t> status_{0};
    std::thread worker_;

    // Per monitor three slots (before, selected, after) of photograph and board images.
    std::vector<std::array<Texture, 3>> cameraImages_;
    std::vector<std::array<Texture, 3>> boardImages_;
    bool hasInspectionImages_ = false;
    size_t cursorMonitor_ = 0;
    size_t cursorSlot_ = 0;

    std::string importPath_;
    std::string exportPath_;
};

// "<program data>/<application name, spaces as '_'>/dome_calibration.bin".
std::string dome_calibration_path(const std::string& applicationName);

}  // namespace Mirn
