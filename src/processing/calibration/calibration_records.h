#pragma once
// The records of a stitched video's rig calibration: the captured board images, the cameras and
// board poses a solve works on (double precision), the states the solver publishes and the
// detection result of one capture set. Plain values: the rig calibration object keeps the shared
// ones behind its mutexes ("Calibration::data", "Calibration::liveState"), copies travel freely.
//
// Conventions: quaternions are w first (w, x, y, z); a board position is held as (distance,
// azimuth, elevation), see spherical_to_cartesian; pixels have their origin top-left, y down.

#include <cstdint>
#include <string>
#include <vector>

#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "math/vec.h"

namespace Mirn {

struct CalibrationCamera {
    double position[3] = {0, 0, 0};   // rig frame, metres
    double rotation[4] = {1, 0, 0, 0};  // camera to rig
    double offset[2] = {0, 0};        // optical centre on the image plane
    double k[5] = {1, 0, 0, 0, 0};    // lens polynomial
    int32_t no = 0;                   // camera number = the stream's id
};

struct CalibrationBoardPose {
    double rotation[4] = {1, 0, 0, 0};
    double position[3] = {0, 0, 0};  // (distance, azimuth, elevation)
    int32_t captureSet = 0;
    bool markerSet = false;  // the pose of a capture's single-marker images
};

struct CalibrationResidual {
    int32_t camera = 0;
    int32_t captureSet = 0;
    std::vector<Vec2> projected;  // pixels
    std::vector<float> errors;    // pixels
    float meanError = 0;
};

struct CalibrationCorner {
    float pixel[2] = {0, 0};
    float boardPoint[3] = {0, 0, 0};  // metres, board frame
};

struct CapturedImage {
    int32_t camera = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t captureSet = 0;
    std::vector<CalibrationCorner> corners;
    Config::CropData crop;
    std::vector<uint8_t> pixels;  // width * height * 3, rows top first, red-green-blue
};

struct CalibrationState {
    std::vector<CalibrationCamera> cameras;
    std::vector<CalibrationBoardPose> boards;
    std::vector<CalibrationResidual> residuals;
    bool applyPending = false;
    float cost = -1;
    float meanError = -1;  // pixels over all evaluated corners; -1 = none
    std::string description = "-";

    CalibrationState() = default;
    // Copies the cameras and boards, marks the state to be applied and reprojects every corner
    // of the images whose camera and board exist (the last match counts).
    CalibrationState(const std::vector<CalibrationCamera>& cameras, const std::vector<CalibrationBoardPose>& boards,
                     const std::vector<CapturedImage>& images, float cost, std::string description);
};

struct CalibrationData {
    int32_t lockedCameraIndex = 0;  // 0 = none; i > 0: the camera of the i-th rig view
    std::vector<CapturedImage> captures;
    int32_t captureSetCount = 0;    // the last capture-set number handed out
    int32_t lockedCameraNo = -1;
    float lockedCameraRotation[4] = {1, 0, 0, 0};
    bool calibrated = false;
    std::vector<CalibrationState> history;
    int32_t reviewStep = 0;
};

// The states a solver run records into CalibrationData::history, bounded: published steps
// (stage ends included) are always kept; iteration states are recorded at a stride that doubles
// each time the history outgrows its limit, when the recorded iteration states off the new
// stride are dropped, so the kept ones stay evenly spread over the run. The newest iteration state of a
// stage is kept when the stage ends. Owned by the thread that holds the history.
class StateHistory {
public:
    static constexpr size_t kLimit = 2000;

    explicit StateHistory(std::vector<CalibrationState>* states, size_t limit = kLimit)
        : states_(states), limit_(limit) {}
    // Starts over with an empty history.
    void clear();
    void publish(CalibrationState state);
    void iteration(CalibrationState state);
    void endStage();
    size_t size() const { return states_->size(); }

private:
    static constexpr int64_t kPinned = -1;
    void append(CalibrationState state, int64_t iteration);
    void thin();

    std::vector<CalibrationState>* states_;
    size_t limit_;
    std::vector<int64_t> iterationOf_;  // per entry: its iteration number, kPinned for kept steps
    uint64_t stride_ = 1;
    uint64_t iterations_ = 0;
    bool pending_ = false;  // the newest iteration state is not in the history yet
    CalibrationState pendingState_;
};

struct CameraCornerCount {
    int32_t camera = 0;
    int32_t corners = 0;
};

struct DetectedBoardsAndMarkers {
    bool boardsSearched = false;
    bool boardFound = false;
    std::vector<CameraCornerCount> boardCorners;
    bool markersSearched = false;
    bool markerFound = false;
    std::vector<CameraCornerCount> markerCorners;
};

// The built-in boards of capture files' legacy headers and the options panel.
struct BoardPreset {
    const char* name;
    Config::CalibrationBoard board;
};
inline constexpr int32_t kBoardPresetCount = 4;
const BoardPreset& board_preset(int32_t index);  // index checked by the caller: 0..3

// The panel's limits of a board: at least 3 squares a side (2 inner corners), a fill ratio in
// (0, 1), one of OpenCV's predefined dictionaries (0..20). `why` gets the reason on refusal.
bool board_is_usable(const Config::CalibrationBoard& board, std::string* why);

// (distance, azimuth, elevation) to a point: R_y(azimuth) R_x(elevation) (0, 0, -distance),
// each value narrowed to f32 with a checked cast first.
Vec3 spherical_to_cartesian(const double position[3]);
// The reverse: distance |v|; azimuth atan2(-x, -z); elevation pi/2 - acos(y / |v|); both
// angles 0 for |v| <= 1e-11.
void cartesian_to_spherical(Vec3 v, double position[3]);
// Moves the rig origin to the mean camera position (boards move with it). At least one camera.
void recenter_rig(std::vector<CalibrationCamera>& cameras, std::vector<CalibrationBoardPose>& boards);
// At least 3 corners, not all on one board row nor all on one board column.
bool corners_have_spread(const CapturedImage& image);
// The largest usable lens angle: steps of 0.01 while r rises and theta < pi.
float max_theta_of_lens(const double k[5]);
// The image-plane centre of a stream's crop window (the offset of a view whose offset is unset).
Vec2 crop_window_centre(int32_t width, int32_t height, const Config::CropData& crop);
// The board point of ChArUco corner `id` (board centred, metres).
void charuco_corner_board_point(const Config::CalibrationBoard& board, int32_t id, float point[3]);

}  // namespace Mirn
