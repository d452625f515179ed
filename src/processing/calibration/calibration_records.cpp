/*
 * Converts board positions between spherical and Cartesian form, checks boards and corner sets,
 * derives lens and crop values, thins the solver's history and scores a rig against its captured
 * corners. recenter_rig goes through both conversion functions, so they must stay inverses of each
 * other in sign and angle order. StateHistory keeps two lists in step, the caller's states and
 * their iteration numbers; additions pass through append, which may call thin. Constructing a
 * CalibrationState from cameras, boards and images reprojects the matched corners, so its cost
 * grows with the corner count.
 */
#include "processing/calibration/calibration_records.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "math/lens_model.h"
#include "math/r32.h"
#include "utils/checked_cast.h"
#include "utils/str.h"

namespace Mirn {

namespace {

constexpr float kSpreadTolerance = 0.00011920929f;

Config::CalibrationBoard make_board(int32_t rows, int32_t cols, int32_t dictionary, float square, float fill) {
    Config::CalibrationBoard board;
    board.rows = rows;
    board.cols = cols;
    board.dictionary = dictionary;
    board.square_length = square;
    board.marker_fill_ratio = fill;
    return board;
}

}  // namespace

// Preset names count squares while rows and cols count inner corners, so "24x17" is stored as 23
// and 16. The table is built on the first call and lives until the program ends, so the returned
// reference stays valid.
const BoardPreset& board_preset(int32_t index) {
    static const BoardPreset presets[kBoardPresetCount] = {
        {"24x17", make_board(23, 16, 3, 0.046f, 0.6f)},
        {"12x8", make_board(11, 7, 3, 0.097f, 0.6f)},
        {"5x8", make_board(4, 7, 0, 0.05f, 0.6f)},
        {"6x8", make_board(5, 7, 0, 0.09f, 0.6f)},
    };
    return presets[index];
}

bool board_is_usable(const Config::CalibrationBoard& board, std::string* why) {
    // OpenCV's predefined dictionaries: DICT_4X4_50 (0) .. DICT_APRILTAG_36h11 (20).
    constexpr int32_t kLastDictionary = 20;
    // The first failing check decides the reason, and an empty reason is what marks the board as
    // usable. The fill ratio and square length tests are negated range checks, so a NaN fails them
    // too.
    std::string reason;
    if (board.rows < 2 || board.cols < 2) {
        reason = format_string("a board needs at least 3 squares a side (rows %d, cols %d)", board.rows, board.cols);
    } else if (board.rows > 1000 || board.cols > 1000) {
        reason = format_string("a board of %d x %d inner corners is too large", board.rows, board.cols);
    } else if (!(board.marker_fill_ratio > 0.0f && board.marker_fill_ratio < 1.0f)) {
        reason = format_string("marker fill ratio %f is outside (0, 1)", board.marker_fill_ratio);
    } else if (!(board.square_length > 0.0f && std::isfinite(board.square_length))) {
        reason = format_string("square length %f is not a positive length", board.square_length);
    } else if (board.dictionary < 0 || board.dictionary > kLastDictionary) {
        reason = format_string("unknown marker dictionary %d", board.dictionary);
    }
    // On success `why` is overwritten with an empty string.
    if (why) *why = reason;
    return reason.empty();
}

Vec3 spherical_to_cartesian(const double position[3]) {
    const float d = MIRN_CAST(float, position[0]);
    const float a = MIRN_CAST(float, position[1]);
    const float e = MIRN_CAST(float, position[2]);
    // With both angles 0 a distance of 2 gives (0, 0, -2); an azimuth of pi/2 turns that to (-2,
    // 0, 0), and a positive elevation raises y.
    return {-d * std::cos(e) * std::sin(a), d * std::sin(e), -d * std::cos(e) * std::cos(a)};
}

void cartesian_to_spherical(Vec3 v, double position[3]) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    position[0] = length;
    if (length > 1e-11f) {
        position[1] = std::atan2(-v.x, -v.z);
        // Rounding can push y / length just past 1, where acos returns NaN, so the ratio is
        // clamped first.
        position[2] = 1.5707963267948966 - std::acos(std::fmax(-1.0f, std::fmin(1.0f, v.y / length)));
    } else {
        position[1] = 0;
        position[2] = 0;
    }
}

// Subtracting one mean from cameras and boards alike leaves their relative geometry unchanged up
// to rounding, and rotations need no change. Cameras at x = 0 and x = 2 end at -1 and 1.
void recenter_rig(std::vector<CalibrationCamera>& cameras, std::vector<CalibrationBoardPose>& boards) {
    if (cameras.empty()) return;
    float mean[3] = {0, 0, 0};
    for (const CalibrationCamera& camera : cameras) {
        for (int i = 0; i < 3; ++i) mean[i] += MIRN_CAST(float, camera.position[i]);
    }
    for (float& m : mean) m /= static_cast<float>(cameras.size());
    for (CalibrationCamera& camera : cameras) {
        for (int i = 0; i < 3; ++i) camera.position[i] -= mean[i];
    }
    for (CalibrationBoardPose& board : boards) {
        // Boards are held as distance and angles, so the shift has to happen in Cartesian form.
        const Vec3 p = spherical_to_cartesian(board.position);
        cartesian_to_spherical({p.x - mean[0], p.y - mean[1], p.z - mean[2]}, board.position);
    }
}

// Corners are compared with the first one, and a single deviation on an axis clears that axis's
// flag. (0, 0), (0, 1), (1, 0) pass, while (0, 0), (0, 1), (0, 2) leave oneRow set and fail.
bool corners_have_spread(const CapturedImage& image) {
    if (image.corners.size() < 3) return false;
    const float a = image.corners[0].boardPoint[0];
    const float b = image.corners[0].boardPoint[1];
    bool oneRow = true, oneColumn = true;
    for (const CalibrationCorner& corner : image.corners) {
        if (!nearly_equal(corner.boardPoint[0], a, kSpreadTolerance)) oneRow = false;
        if (!nearly_equal(corner.boardPoint[1], b, kSpreadTolerance)) oneColumn = false;
    }
    return !oneRow && !oneColumn;
}

float max_theta_of_lens(const double k[5]) {
    double previous = std::numeric_limits<double>::denorm_min();
    double theta = 0.0;
    // Theta comes from the step count, so no rounding error builds up. The negated tests also stop
    // on a NaN r. For a lens whose r rises all the way, step 314 passes and step 315 ends the loop
    // with 3.15.
    for (int step = 1;; ++step) {
        theta = 0.01 * step;
        const double r = lens_transform(k, theta);
        if (!(r > previous) || !(theta < std::numbers::pi)) break;
        previous = r;
    }
    return MIRN_CAST(float, theta);
}

// The image plane is 2 high and a = 2 * width / height wide, centred on 0 with y up. A 200 x 100
// image has a = 4; with crop.left = 0.25 and no other crop, x is 1.5 + 1 - 2 = 0.5 and y is 0.
Vec2 crop_window_centre(int32_t width, int32_t height, const Config::CropData& crop) {
    const float a = static_cast<float>(width) / static_cast<float>(height) * 2.0f;
    const float x = std::fmax((1.0f - crop.left - crop.right) * a, 0.0f) * 0.5f + a * crop.left - a * 0.5f;
    const float y = std::fmax(2.0f * (1.0f - crop.up - crop.down), 0.0f) * 0.5f + 2.0f * crop.down - 1.0f;
    return {x, y};
}

// Ids run along board.rows first, so rows must not be 0. With rows 4, cols 7 and 0.05 squares, id
// 5 gives x = 1 and y = 1, hence the point (0.1, -0.025, 0).
void charuco_corner_board_point(const Config::CalibrationBoard& board, int32_t id, float point[3]) {
    const float s = board.square_length;
    const int32_t x = id % board.rows;
    const int32_t y = id / board.rows;
    point[0] = static_cast<float>(board.cols - 1) * 0.5f * s - static_cast<float>(y) * s;
    point[1] = static_cast<float>(x) * s + static_cast<float>(board.rows - 1) * (-0.5f) * s;
    point[2] = 0.0f;
}

void StateHistory::clear() {
    states_->clear();
    iterationOf_.clear();
    stride_ = 1;
    iterations_ = 0;
    pending_ = false;
}

// Ending the stage first puts a waiting iteration state into the history ahead of this newer step.
void StateHistory::publish(CalibrationState state) {
    endStage();
    append(std::move(state), kPinned);
}

// At stride 4, iteration 8 is recorded, 9 to 11 each replace the waiting state, and recording 12
// discards that one because a newer state is now in the list.
void StateHistory::iteration(CalibrationState state) {
    const uint64_t number = iterations_++;
    if (number % stride_ == 0) {
        // The flag must be cleared before append, since the thinning inside append may set it
        // again.
        pending_ = false;
        append(std::move(state), static_cast<int64_t>(number));
    } else {
        pending_ = true;
        pendingState_ = std::move(state);
    }
}

void StateHistory::endStage() {
    if (!pending_) return;
    pending_ = false;
    append(std::move(pendingState_), kPinned);
}

void StateHistory::append(CalibrationState state, int64_t iteration) {
    // A history that could not be indexed by the panel's i32 review step is a programming error.
    (void)checked_cast_u64_to_i32(states_->size() + 1, __FILE__, __LINE__);
    states_->push_back(std::move(state));
    iterationOf_.push_back(iteration);
    if (states_->size() > limit_) thin();
}

// With limit 4 and one pinned step, recording iterations 0 to 3 makes five entries: the stride
// becomes 2, the pinned step, 0 and 2 stay, 1 is dropped and 3 goes back to waiting.
void StateHistory::thin() {
    stride_ *= 2;
    std::vector<CalibrationState> kept;
    std::vector<int64_t> keptIterations;
    kept.reserve(states_->size());
    for (size_t i = 0; i < states_->size(); ++i) {
        const int64_t iteration = iterationOf_[i];
        if (iteration == kPinned || static_cast<uint64_t>(iteration) % stride_ == 0) {
            kept.push_back(std::move((*states_)[i]));
            keptIterations.push_back(iteration);
        } else if (i + 1 == states_->size()) {
            // The newest state waits again: the stage's end keeps it when nothing newer comes.
            pending_ = true;
            pendingState_ = std::move((*states_)[i]);
        }
    }
    *states_ = std::move(kept);
    iterationOf_ = std::move(keptIterations);
}

CalibrationState::CalibrationState(const std::vector<CalibrationCamera>& cameras_,
                                   const std::vector<CalibrationBoardPose>& boards_,
                                   const std::vector<CapturedImage>& images, float cost_, std::string description_)
    : cameras(cameras_), boards(boards_), applyPending(true), cost(cost_), description(std::move(description_)) {
    double total = 0.0;
    uint64_t count = 0;
    residuals.reserve(images.size());
    for (const CapturedImage& image : images) {
        const CalibrationBoardPose* board = nullptr;
        for (const CalibrationBoardPose& b : boards) {
            if (b.captureSet == image.captureSet) board = &b;
        }
        const CalibrationCamera* camera = nullptr;
        for (const CalibrationCamera& c : cameras) {
            if (c.no == image.camera) camera = &c;
        }
        // A skipped image leaves no entry, so residuals is not index-aligned with images; find an
        // entry by its camera and captureSet.
        if (!board || !camera) continue;
        CalibrationResidual residual;
        residual.camera = camera->no;
        residual.captureSet = board->captureSet;
        residual.projected.resize(image.corners.size());
        residual.errors.resize(image.corners.size());
        float sum = 0.0f;
        for (size_t i = 0; i < image.corners.size(); ++i) {
            const CalibrationCorner& corner = image.corners[i];
            double pixel[2];
            project_board_point(camera->position, camera->rotation, camera->offset, camera->k, board->position,
                                board->rotation, corner.boardPoint, image.width, image.height, pixel);
            const Vec2 projected{MIRN_CAST(float, pixel[0]), MIRN_CAST(float, pixel[1])};
            // hypot: squaring a far-off corner's distance must not overflow the float range.
            const float error = std::hypot(projected.x - corner.pixel[0], projected.y - corner.pixel[1]);
            residual.projected[i] = projected;
            residual.errors[i] = error;
            sum += error;
            total += error;
            ++count;
        }
        residual.meanError = image.corners.empty() ? 0.0f : sum / static_cast<float>(image.corners.size());
        residuals.push_back(std::move(residual));
    }
    // The mean is weighted by corners, not by images: 10 corners at 1 pixel and 30 at 2 pixels
    // give 1.75. Without any evaluated corner it stays -1.
    if (count > 0) meanError = MIRN_CAST(float, total / static_cast<double>(count));
}

}  // namespace Mirn
