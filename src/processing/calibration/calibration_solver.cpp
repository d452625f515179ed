// The rig calibration solver: every camera's lens and pose, and every capture set's board pose,
// from the detected board corners, by staged robust least squares (Ceres, soft-L1 loss, unit
// quaternions on a manifold). Three phases: each camera alone with its boards in front of it;
// placement of the cameras one by one through capture sets they share with placed ones; a final
// adjustment of everything. Runs on the solver thread and holds `data` for the whole run; every
// iteration publishes a state into `liveState` (and a bounded history) so the rig follows live.

#include <ceres/ceres.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "math/lens_model.h"
#include "processing/calibration/calibration.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/thread.h"

namespace Mirn {

namespace {

// Beyond this a parameter has run away (it must still narrow to f32 for the settings).
constexpr double kParameterLimit = 1e30;
// Used as a plus-minus range that holds single lens coefficients at practically 0. The five k
// values form one parameter block, and making the block constant would freeze all of them.
constexpr double kEpsilonBound = 2.220446049250313e-16;

const char* const kCancelled = "Cancelled (previous state restored)";
const char* const kCannotPlace =
    "Calibration Error:\nNot enough info to place next camera during calibration\n(previous state restored)";
const char* const kDiverged = "Calibration Error:\nThe solve diverged\n(previous state restored)";

// One observed corner, held by value so that it does not depend on the captured image. The
// residual is observed minus projected, in pixels, and uses the same project_board_point as
// CalibrationState, so the published errors follow the model being solved.
struct ReprojectionError {
    float pixelX, pixelY;
    int32_t width, height;
    float boardX, boardY, boardZ;

    // Ceres calls this with T as double for plain values and as its dual number type for
    // derivatives, so the projection must be templated as well.
    template <typename T>
    bool operator()(const T* cameraPosition, const T* cameraRotation, const T* offset, const T* k,
                    const T* boardRotation, const T* boardPosition, T* residual) const {
        const float point[3] = {boardX, boardY, boardZ};
        T pixel[2];
        // The argument order differs here: project_board_point takes the board position before the
        // rotation, while this functor receives the rotation first.
        project_board_point(cameraPosition, cameraRotation, offset, k, boardPosition, boardRotation, point, width,
                            height, pixel);
        residual[0] = T(double(pixelX)) - pixel[0];
        residual[1] = T(double(pixelY)) - pixel[1];
        return true;
    }
};

// Hamilton product with w first; the result applies b, then a. The four values are computed before
// any is written, so `out` may be the same array as `a` or `b`.
void quat_multiply_d(const double* a, const double* b, double* out) {
    const double w = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    const double x = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    const double y = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    const double z = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
    out[0] = w;
    out[1] = x;
    out[2] = y;
    out[3] = z;
}

// A quaternion of length 0 is left as it is rather than divided by 0.
void normalize_quat(double* q) {
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (n > 0) {
        for (int i = 0; i < 4; ++i) q[i] /= n;
    }
}

// The parked pose of a camera that is not being solved: half a turn about +y (made in single
// precision from degrees), a kilometre up.
void park(CalibrationCamera& camera) {
    // A quaternion holds half the turning angle, so 180 degrees gives roughly (0, 0, 1, 0). Only
    // the pose is replaced: offset and k survive, which lets a camera solved in phase 1 be parked
    // without losing its lens.
    const float half = 180.0f * 3.1415927f / 180.0f * 0.5f;
    camera.rotation[0] = std::cos(half);
    camera.rotation[1] = 0;
    camera.rotation[2] = std::sin(half);
    camera.rotation[3] = 0;
    camera.position[0] = 0;
    camera.position[1] = 1000;
    camera.position[2] = 0;
}

// NaN and infinity fail as well as large values. These checks have to come before a state is
// built, because building one narrows the projected pixels to float with a checked cast.
bool finite_value(double v) { return std::isfinite(v) && std::fabs(v) < kParameterLimit; }

bool camera_is_sane(const CalibrationCamera& c) {
    for (double v : c.position) if (!finite_value(v)) return false;
    for (double v : c.rotation) if (!finite_value(v)) return false;
    for (double v : c.offset) if (!finite_value(v)) return false;
    for (double v : c.k) if (!finite_value(v)) return false;
    return true;
}

bool board_is_sane(const CalibrationBoardPose& b) {
    for (double v : b.rotation) if (!finite_value(v)) return false;
    for (double v : b.position) if (!finite_value(v)) return false;
    return true;
}

class TraceCallback;

// One run of the solver: the working lists and the bookkeeping of its publications.
struct Run {
    // These three pointers are borrowed. `data` points into the locked calibration data, so it is
    // valid only while the caller holds that lock.
    CalibrationData* data = nullptr;
    Mutex<CalibrationState>* liveState = nullptr;
    const std::atomic<bool>* keepCalibrating = nullptr;

    // The saved lists are what publishSaved returns to; the solver overwrites the working lists in
    // place.
    std::vector<CalibrationCamera> savedCameras, cameras;
    std::vector<CalibrationBoardPose> savedBoards, boards;
    // Camera number and capture set map to positions in the working lists, not to addresses. The
    // board list is replaced as a whole during a run, and the positions stay right only because
    // each replacement keeps the order.
    std::map<int32_t, size_t> cameraIndex;
    std::map<int32_t, size_t> boardIndex;
    // Both maps point into data->captures, so that vector must not grow or shrink during the run.
    std::map<int32_t, std::vector<const CapturedImage*>> imagesByCamera;
    std::map<int32_t, std::vector<const CapturedImage*>> imagesBySet;

    // Starts without a target list; a history bound to data->history has to be assigned before
    // anything is published.
    StateHistory history{nullptr};
    // Once set this stays set for the run, and the later stages test it to stop early.
    bool diverged = false;

    // The camera blocks solved right now (phase 1: the fresh camera; phase 2: the placement
    // list); checked for divergence at every iteration.
    std::vector<CalibrationCamera>* solvedCameras = nullptr;
    CalibrationCamera* solvedCamera = nullptr;

    bool keepGoing() const { return keepCalibrating->load(); }

    // Checks the working lists and also the cameras being solved outside them, since phases 1 and
    // 2 optimize copies that are not yet in `cameras`.
    bool sane() const {
        for (const CalibrationCamera& c : cameras) if (!camera_is_sane(c)) return false;
        for (const CalibrationBoardPose& b : boards) if (!board_is_sane(b)) return false;
        if (solvedCamera && !camera_is_sane(*solvedCamera)) return false;
        if (solvedCameras) {
            for (const CalibrationCamera& c : *solvedCameras) if (!camera_is_sane(c)) return false;
        }
        return true;
    }

    // Reads only the working lists. A camera that is being solved in a copy appears with its new
    // values after it has been copied back.
    CalibrationState build(float cost, std::string description) const {
        return CalibrationState(cameras, boards, data->captures, cost, std::move(description));
    }

    // The lock lasts for this one assignment. It is taken while the calibration data is locked, so
    // no code may take the two in the opposite order.
    void setLive(const CalibrationState& state) { *liveState->lock() = state; }

    // Publication of a step: live state, history, and the review index on the newest entry.
    bool publish(std::string description, float cost = -1.0f, bool moveReview = true) {
        // The waiting iteration state belongs to the stage that just ended, so it is kept even
        // when the sanity check below refuses the new step.
        history.endStage();
        if (!sane()) {
            diverged = true;
            return false;
        }
        // The state is copied to the live view first and then moved into the history; after the
        // move it must not be read.
        CalibrationState state = build(cost, std::move(description));
        setLive(state);
        history.publish(std::move(state));
        if (moveReview) data->reviewStep = static_cast<int32_t>(data->history.size() - 1);
        return true;
    }

    // Restores the view, not the working lists: the saved cameras and boards are scored against
    // the current captures and become the newest history entry, with the outcome text as
    // description.
    void publishSaved(const char* description, float cost) {
        CalibrationState state(savedCameras, savedBoards, data->captures, cost, description);
        setLive(state);
        history.publish(std::move(state));
        data->reviewStep = static_cast<int32_t>(data->history.size() - 1);
    }
};

// Ceres runs this after each iteration. It turns the current parameters into a published state and
// decides whether the solve goes on, so both divergence and a cancel request take effect within
// one iteration.
class TraceCallback final : public ceres::IterationCallback {
public:
    explicit TraceCallback(Run* run) : run_(run) {}
    ~TraceCallback() override = default;

    std::string label = "Main, ";

    ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override {
        if (run_->boards.empty()) return ceres::SOLVER_ABORT;
        // This test comes first because the state built below needs values that can still be
        // narrowed to float.
        if (!std::isfinite(summary.cost) || !run_->sane()) {
            run_->diverged = true;
            return ceres::SOLVER_ABORT;
        }
        // The cost is a double and may exceed the float range of about 3.4e38; capping it at
        // 3.0e38 keeps the conversion defined.
        const float cost = static_cast<float>(std::fmin(summary.cost, 3.0e38));
        CalibrationState state = run_->build(cost, label + std::to_string(summary.iteration));
        run_->setLive(state);
        run_->history.iteration(std::move(state));
        // Aborting ends only the current solve. The calling phase has to test keepGoing or
        // diverged itself to end the run.
        return run_->keepGoing() ? ceres::SOLVER_CONTINUE : ceres::SOLVER_ABORT;
    }

private:
    Run* run_;
};

// Adds one block of two residuals per corner. The problem keeps the addresses of the camera and
// board arrays, so the objects must not move while it exists.
void add_image_residuals(ceres::Problem& problem, const CapturedImage& image, CalibrationCamera& camera,
                         CalibrationBoardPose& board) {
    for (const CalibrationCorner& corner : image.corners) {
        // The sizes are 2 residuals, then position 3, rotation 4, offset 2, k 5, board rotation 4
        // and board position 3. They must match the parameter order of ReprojectionError and of
        // the AddResidualBlock call below.
        auto* cost = new ceres::AutoDiffCostFunction<ReprojectionError, 2, 3, 4, 2, 5, 4, 3>(new ReprojectionError{
            corner.pixel[0], corner.pixel[1], image.width, image.height, corner.boardPoint[0], corner.boardPoint[1],
            corner.boardPoint[2]});
        // Soft-L1 turns a squared error s into 2 * (sqrt(1 + s) - 1). A corner 0.1 pixels off
        // keeps nearly its 0.01, while one 100 pixels off counts about 198 instead of 10000, so a
        // few bad detections cannot dominate. The problem takes ownership of the cost and loss
        // objects.
        problem.AddResidualBlock(cost, new ceres::SoftLOneLoss(1.0), camera.position, camera.rotation, camera.offset,
                                 camera.k, board.rotation, board.position);
    }
}

// Manifolds are owned by the problem; one per block.
void set_quaternion_manifold(ceres::Problem& problem, double* block) {
    // Callers run this per image, so the same block comes by repeatedly. The manifold keeps the
    // four values at unit length while the solver changes them, and its w-first order matches the
    // records.
    if (problem.HasParameterBlock(block) && !problem.HasManifold(block)) {
        problem.SetManifold(block, new ceres::QuaternionManifold());
    }
}

void set_constant(ceres::Problem& problem, double* block) {
    // A block is known to the problem only once a residual uses it, and Ceres treats a call on an
    // unknown block as a fatal error. Cameras or boards without corners are therefore passed over
    // silently.
    if (problem.HasParameterBlock(block)) problem.SetParameterBlockConstant(block);
}

void set_variable(ceres::Problem& problem, double* block) {
    if (problem.HasParameterBlock(block)) problem.SetParameterBlockVariable(block);
}

// Ceres refuses to solve when a free parameter starts outside its bounds, so the value must
// already lie within low and high.
void set_bounds(ceres::Problem& problem, double* block, int index, double low, double high) {
    if (!problem.HasParameterBlock(block)) return;
    problem.SetParameterLowerBound(block, index, low);
    problem.SetParameterUpperBound(block, index, high);
}

// Runs one stage on the parameters as the previous stage left them. Reaching the iteration cap is
// not an error: the caller judges the stage by run.diverged and keepGoing, not by the summary.
void solve(ceres::Problem& problem, ceres::Solver::Options& options, TraceCallback& callback, Run& run,
           const std::string& label, int iterations) {
    callback.label = label;
    options.max_num_iterations = iterations;
    ceres::Solver::Summary summary;
    if (problem.NumResidualBlocks() > 0) ceres::Solve(options, &problem, &summary);
    // Keeps the last iteration of this stage in the history, even when it fell between two
    // strides.
    run.history.endStage();
}

Vec3 to_cartesian_d(const double position[3]) {
    const Vec3 v = spherical_to_cartesian(position);
    return v;
}

// Rotation-then-translation transform of a board pose applied to its own frame.
void compose_board(const CalibrationCamera& camera, const CalibrationBoardPose& own, CalibrationBoardPose& out) {
    // The camera's pose maps its own frame into the rig: the rotations are multiplied and the
    // position is turned, then shifted. An unrotated camera at (1, 0, 0) that sees a board at (0,
    // 0, -2) puts it at (1, 0, -2). The capture set number of `out` is not touched.
    quat_multiply_d(camera.rotation, own.rotation, out.rotation);
    normalize_quat(out.rotation);
    const Vec3 p = to_cartesian_d(own.position);
    const double v[3] = {p.x, p.y, p.z};
    double turned[3];
    lens_quat_rotate(camera.rotation, v, turned);
    const Vec3 moved{MIRN_CAST(float, turned[0] + camera.position[0]), MIRN_CAST(float, turned[1] + camera.position[1]),
                     MIRN_CAST(float, turned[2] + camera.position[2])};
    cartesian_to_spherical(moved, out.position);
}

// How a run stopped; do_calibration turns each value into its final state and log entry.
enum class Ending { Completed, CannotPlace, Cancelled, Diverged, NotEnoughCaptures };

// Sequences the three phases over one Run. Its options hold the address of its callback and the
// callback holds the address of its run, so a Solver must stay where it was created.
class Solver {
public:
    Solver(CalibrationData* data, Mutex<CalibrationState>* liveState, const std::atomic<bool>* keep) {
        run_.data = data;
        run_.liveState = liveState;
        run_.keepCalibrating = keep;
        options_.linear_solver_type = ceres::DENSE_QR;
        options_.logging_type = ceres::SILENT;
        // Without this Ceres writes the parameter arrays back only when the solve ends, and the
        // callback would publish and check stale values.
        options_.update_state_every_iteration = true;
        options_.callbacks.push_back(&callback_);
    }

    Ending run();
    // Phase 3 alone, from the working lists as they stand (benchmarks).
    Ending finalOnly() {
        // run() fills these maps on the normal path; finalAdjustment depends on them, so they are
        // built here too.
        for (size_t i = 0; i < run_.cameras.size(); ++i) run_.cameraIndex[run_.cameras[i].no] = i;
        for (size_t i = 0; i < run_.boards.size(); ++i) run_.boardIndex[run_.boards[i].captureSet] = i;
        run_.history.publish(run_.build(-1.0f, "Initial state"));
        return finalAdjustment();
    }
    Run& state() { return run_; }

private:
    Ending phaseOneCamera(int32_t no, bool* solved);
    Ending placeCameras();
    Ending finalAdjustment();

    Run run_;
    TraceCallback callback_{&run_};
    ceres::Solver::Options options_;
    // Per camera number, the board list as that camera saw it in phase 1, with the camera itself
    // at the origin. A camera without usable corners has no entry.
    std::map<int32_t, std::vector<CalibrationBoardPose>> ownBoards_;
    std::vector<int32_t> placed_;
    // The capture sets whose board pose is already expressed in the rig frame; it is rebuilt for
    // each camera that is added.
    std::set<int32_t> known_;
};

// Solves the lens and the board poses with the camera held at the origin. Only the pose between
// camera and board shows in the images, so freeing both would leave the solution undetermined. The
// parameters are released in stages: board rotation, board position, lens, then offset.
Ending Solver::phaseOneCamera(int32_t no, bool* solved) {
    *solved = false;
    const std::string prefix = "Camera " + std::to_string(no);
    if (!run_.publish("Preparing to process camera " + std::to_string(no))) return Ending::Diverged;
    CalibrationCamera fresh;
    fresh.no = no;
    // The solve writes into the working boards, so this copy lets the next camera start from the
    // same reset poses.
    const std::vector<CalibrationBoardPose> boardsBefore = run_.boards;

    ceres::Problem problem;
    std::vector<CalibrationBoardPose*> used;
    for (const CapturedImage* image : run_.imagesByCamera[no]) {
        if (image->corners.empty()) continue;
        const auto found = run_.boardIndex.find(image->captureSet);
        if (found == run_.boardIndex.end()) continue;
        CalibrationBoardPose& board = run_.boards[found->second];
        add_image_residuals(problem, *image, fresh, board);
        set_quaternion_manifold(problem, board.rotation);
        // Several images can share a capture set; each board is listed once.
        if (std::find(used.begin(), used.end(), &board) == used.end()) used.push_back(&board);
    }
    if (problem.NumResidualBlocks() == 0) {
        MIRN_LOG_WARN("No captures with enough information in camera %d", no);
        return Ending::Completed;
    }
    set_quaternion_manifold(problem, fresh.rotation);
    for (double* block : {fresh.position, fresh.rotation, fresh.offset, fresh.k}) set_constant(problem, block);
    for (CalibrationBoardPose* board : used) {
        // Replaces the faraway reset position: with the elevation still 0 this is the point (0, 0,
        // -0.5), half a metre in front of the camera.
        board->position[0] = 0.5;
        board->position[1] = 0.0;
        set_constant(problem, board->position);
    }

    run_.solvedCamera = &fresh;
    // `fresh` is local, so its address must be withdrawn from the run on each return path. The
    // destructor does that before `fresh` itself is destroyed.
    struct Clear {
        Run& run;
        ~Clear() { run.solvedCamera = nullptr; }
    } clear{run_};

    // Returns false on divergence or, with `check` set, on a cancel; the caller tells the two
    // apart by run_.diverged. The lens stage that passes false leaves a cancel to be reported by
    // the stage after it.
    const auto stage = [&](const char* text, int iterations, bool check) -> bool {
        solve(problem, options_, callback_, run_, prefix + text, iterations);
        if (run_.diverged) return false;
        return !check || run_.keepGoing();
    };
    if (!stage(", board rotation, ", 80, true)) return run_.diverged ? Ending::Diverged : Ending::Cancelled;
    for (CalibrationBoardPose* board : used) {
        set_variable(problem, board->position);
        // The starting distance of 0.5 lies inside this range, and the bounds keep a board from
        // collapsing into the camera or drifting away while the lens is still the default one.
        set_bounds(problem, board->position, 0, 0.4, 1.5);
    }
    if (!stage(", board pos+rot (lim), ", 80, true)) return run_.diverged ? Ending::Diverged : Ending::Cancelled;
    // The wider range contains the old one, so the distance just found remains a valid start.
    for (CalibrationBoardPose* board : used) set_bounds(problem, board->position, 0, 0.1, 100.0);
    if (!stage(", board pos+rot, ", 80, true)) return run_.diverged ? Ending::Diverged : Ending::Cancelled;
    // Only k is released here. The offset bounds are set already but have no effect until the
    // offset becomes variable for the last stage.
    set_variable(problem, fresh.k);
    set_bounds(problem, fresh.offset, 0, -0.8, 0.8);
    set_bounds(problem, fresh.k, 0, 0.01, 20.0);
    // k[1] and k[3] start at 0 and are held there, so this stage effectively fits k[0], k[2] and
    // k[4]. The next stage widens the two ranges to plus-minus 2.
    set_bounds(problem, fresh.k, 1, -kEpsilonBound, kEpsilonBound);
    set_bounds(problem, fresh.k, 3, -kEpsilonBound, kEpsilonBound);
    set_bounds(problem, fresh.k, 2, -2.0, 2.0);
    set_bounds(problem, fresh.k, 4, -2.0, 2.0);
    if (!stage(", k (lim), ", 80, false)) return run_.diverged ? Ending::Diverged : Ending::Cancelled;
    set_bounds(problem, fresh.k, 1, -2.0, 2.0);
    set_bounds(problem, fresh.k, 3, -2.0, 2.0);
    if (!stage(", k, ", 80, true)) return run_.diverged ? Ending::Diverged : Ending::Cancelled;
    set_variable(problem, fresh.offset);
    if (!stage(", k+offset, ", 500, true)) return run_.diverged ? Ending::Diverged : Ending::Cancelled;

    // The solved boards are in this camera's own frame. They are stored for placement, and the
    // working list goes back to its earlier state.
    ownBoards_[no] = run_.boards;
    run_.boards = boardsBefore;
    CalibrationCamera& working = run_.cameras[run_.cameraIndex[no]];
    working = fresh;
    working.position[0] = working.position[1] = working.position[2] = 0;
    if (!run_.publish("After processing camera " + std::to_string(no))) return Ending::Diverged;
    // Parking comes after the publication, so that step still shows the camera at the origin. The
    // lens just solved stays in the working entry.
    park(working);
    *solved = true;
    return Ending::Completed;
}

// Each round adds one camera or returns, so the loop ends. It needs at least one placed camera to
// start from, whose boards are already in the working list in rig coordinates.
Ending Solver::placeCameras() {
    while (placed_.size() < run_.cameras.size()) {
        // The round works on copies, which are written back only after all its solves ended
        // without divergence.
        std::vector<CalibrationCamera> placement;
        for (int32_t no : placed_) placement.push_back(run_.cameras[run_.cameraIndex[no]]);
        known_.clear();
        for (int32_t no : placed_) {
            for (const CapturedImage* image : run_.imagesByCamera[no]) known_.insert(image->captureSet);
        }

        // The next camera: the best-scoring pair (corner counts multiplied) of an image of an
        // unplaced camera and an image of a placed camera in the same known set; pairs whose
        // images both have spread beat any others.
        int32_t choice = -1;
        int32_t choiceSet = -1;
        uint64_t choiceScore = 0;
        bool choiceGood = false;
        for (const CalibrationCamera& candidate : run_.cameras) {
            if (std::find(placed_.begin(), placed_.end(), candidate.no) != placed_.end()) continue;
            // Two tallies run side by side, one over all pairs and one over pairs where both
            // images have spread. A spread pair of 20 and 30 corners scores 600 and still beats a
            // pair of 40 and 40 that lies on one row, although that scores 1600.
            uint64_t bestScore = 0, bestGoodScore = 0;
            int32_t bestSet = -1, bestGoodSet = -1;
            for (const CapturedImage* image : run_.imagesByCamera[candidate.no]) {
                if (!known_.count(image->captureSet)) continue;
                for (const CapturedImage* other : run_.imagesBySet[image->captureSet]) {
                    if (std::find(placed_.begin(), placed_.end(), other->camera) == placed_.end()) continue;
                    const uint64_t score = uint64_t(image->corners.size()) * other->corners.size();
                    const bool good = corners_have_spread(*image) && corners_have_spread(*other);
                    // The strict comparison lets the earliest pair win a tie, and a score of 0 is
                    // never taken.
                    if (good && score > bestGoodScore) {
                        bestGoodScore = score;
                        bestGoodSet = image->captureSet;
                    }
                    if (score > bestScore) {
                        bestScore = score;
                        bestSet = image->captureSet;
                    }
                }
            }
            const bool good = bestGoodSet >= 0 && bestGoodScore > 0;
            const uint64_t score = good ? bestGoodScore : bestScore;
            const int32_t set = good ? bestGoodSet : bestSet;
            if (score == 0 || set < 0) continue;
            // The same rule applies between cameras: spread outranks score, and scores are
            // compared only between candidates of the same kind.
            if ((good && !choiceGood) || (good == choiceGood && score > choiceScore)) {
                choice = candidate.no;
                choiceSet = set;
                choiceScore = score;
                choiceGood = good;
            }
        }
        // No unplaced camera shares a capture set with corners on both sides, so nothing links the
        // rest to the rig. A camera without any corners ends here as well.
        if (choice < 0) {
            MIRN_LOG_ERROR("%s", kCannotPlace);
            return Ending::CannotPlace;
        }

        // The chosen camera's pose from the set: common board pose composed with the inverse
        // of the camera's own board pose.
        const CalibrationBoardPose& common = run_.boards[run_.boardIndex[choiceSet]];
        const CalibrationBoardPose* own = nullptr;
        for (const CalibrationBoardPose& b : ownBoards_[choice]) {
            if (b.captureSet == choiceSet) own = &b;
        }
        MIRN_ASSERT(own != nullptr);
        // Starts from the working entry to carry over the lens from phase 1; the parked pose is
        // overwritten below.
        CalibrationCamera camera = run_.cameras[run_.cameraIndex[choice]];
        {
            // For a unit quaternion the conjugate is the inverse. If the shared board is at (0, 0,
            // -3) in the rig and at (0, 0, -2) for the camera, with equal rotations, the camera's
            // rotation is the identity and its position (0, 0, -1).
            const double ownConj[4] = {own->rotation[0], -own->rotation[1], -own->rotation[2], -own->rotation[3]};
            quat_multiply_d(common.rotation, ownConj, camera.rotation);
            normalize_quat(camera.rotation);
            const Vec3 a = spherical_to_cartesian(common.position);
            const Vec3 b = spherical_to_cartesian(own->position);
            const double bv[3] = {b.x, b.y, b.z};
            double turned[3];
            lens_quat_rotate(camera.rotation, bv, turned);
            camera.position[0] = MIRN_CAST(float, a.x - turned[0]);
            camera.position[1] = MIRN_CAST(float, a.y - turned[1]);
            camera.position[2] = MIRN_CAST(float, a.z - turned[2]);
        }
        for (const CalibrationCamera& c : placement) MIRN_ASSERT(c.no != choice);
        // This may reallocate the vector, so it has to precede the code below that hands addresses
        // of its elements to the problem.
        placement.push_back(camera);

        for (const CapturedImage* image : run_.imagesByCamera[choice]) {
            // A set that is already known keeps its rig pose. The others are placed through the
            // new camera's fresh pose, and inserting them into known_ stops a second image of the
            // set from repeating the work.
            if (known_.count(image->captureSet)) continue;
            const CalibrationBoardPose* ownPose = nullptr;
            for (const CalibrationBoardPose& b : ownBoards_[choice]) {
                if (b.captureSet == image->captureSet) ownPose = &b;
            }
            if (!ownPose) continue;
            CalibrationBoardPose& target = run_.boards[run_.boardIndex[image->captureSet]];
            compose_board(camera, *ownPose, target);
            known_.insert(image->captureSet);
        }

        // Built before the choice joins placed_, so adding camera 3 to cameras 1 and 2 reads "Add
        // 3 to [1, 2], ".
        std::string prefix = "Add " + std::to_string(choice) + " to [";
        for (size_t i = 0; i < placed_.size(); ++i) prefix += (i ? ", " : "") + std::to_string(placed_[i]);
        prefix += "], ";
        placed_.push_back(choice);

        ceres::Problem problem;
        std::map<int32_t, CalibrationCamera*> byNo;
        for (CalibrationCamera& c : placement) byNo[c.no] = &c;
        for (const CapturedImage& image : run_.data->captures) {
            const auto cam = byNo.find(image.camera);
            if (cam == byNo.end() || !known_.count(image.captureSet) || image.corners.empty()) continue;
            const auto boardAt = run_.boardIndex.find(image.captureSet);
            if (boardAt == run_.boardIndex.end()) continue;
            CalibrationBoardPose& board = run_.boards[boardAt->second];
            CalibrationCamera& c = *cam->second;
            add_image_residuals(problem, image, c, board);
            set_quaternion_manifold(problem, c.rotation);
            set_quaternion_manifold(problem, board.rotation);
            // For the first stage the cameras placed earlier are held, together with the boards
            // that one of them sees with enough spread. Boards seen only by the new camera, or
            // poorly by the others, remain free.
            if (c.no != choice) {
                set_constant(problem, c.position);
                set_constant(problem, c.rotation);
                if (corners_have_spread(image)) {
                    set_constant(problem, board.rotation);
                    set_constant(problem, board.position);
                }
            }
        }
        std::vector<CalibrationCamera*> withResiduals;
        for (CalibrationCamera& c : placement) {
            if (problem.HasParameterBlock(c.position)) withResiduals.push_back(&c);
        }
        std::vector<CalibrationBoardPose*> boardsWithResiduals;
        for (CalibrationBoardPose& b : run_.boards) {
            if (problem.HasParameterBlock(b.position)) boardsWithResiduals.push_back(&b);
        }

        run_.solvedCameras = &placement;
        // With positions and lenses held for all cameras, the rotation of the new camera is the
        // only camera value left to solve, alongside the free boards.
        for (CalibrationCamera* c : withResiduals) {
            set_constant(problem, c->position);
            set_constant(problem, c->offset);
            set_constant(problem, c->k);
        }
        solve(problem, options_, callback_, run_, prefix + "rotate cameras, ", 80);
        // Only divergence stops the sequence. After a cancel the callback aborts each remaining
        // solve, and run() reports the cancel once placement has completed.
        if (!run_.diverged) {
            // Releases all boards in the problem, including those held in the first stage.
            for (CalibrationBoardPose* b : boardsWithResiduals) {
                set_variable(problem, b->rotation);
                set_variable(problem, b->position);
            }
            solve(problem, options_, callback_, run_, prefix + "move boards, ", 80);
        }
        if (!run_.diverged) {
            // Positions are released for the earlier cameras as well, but their rotations remain
            // held until the next stage.
            for (CalibrationCamera* c : withResiduals) set_variable(problem, c->position);
            solve(problem, options_, callback_, run_, prefix + "rotate and place new camera, ", 80);
        }
        if (!run_.diverged) {
            for (CalibrationCamera* c : withResiduals) {
                // Nothing anchors the rig now, so it may drift as a whole; finalAdjustment moves
                // its origin back to the mean camera position.
                for (double* block : {c->position, c->rotation, c->offset, c->k}) set_variable(problem, block);
                for (int i = 1; i < 5; ++i) set_bounds(problem, c->k, i, -2.0, 2.0);
            }
            solve(problem, options_, callback_, run_, prefix + "align freely, ", 80);
        }
        // `placement` ends with this round, so the pointer is cleared before any return.
        run_.solvedCameras = nullptr;
        if (run_.diverged) return Ending::Diverged;
        for (const CalibrationCamera& c : placement) run_.cameras[run_.cameraIndex[c.no]] = c;
    }
    return Ending::Completed;
}

Ending Solver::finalAdjustment() {
    const int32_t locked = run_.data->lockedCameraNo;
    // With a locked camera the recentring, alignment and solve run three times, each pass starting
    // from the previous result.
    const int passes = locked >= 0 ? 3 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        // The steps below narrow positions and rotations to float with checked casts, so values
        // that have run away must be caught first.
        if (!run_.sane()) return Ending::Diverged;
        // Recentring comes before the alignment: turning about the origin leaves a mean camera
        // position of 0 at 0, whereas the opposite order would recentre an already turned rig.
        recenter_rig(run_.cameras, run_.boards);
        if (locked >= 0) align_rig_to_locked_camera(run_.cameras, run_.boards, locked, run_.data->lockedCameraRotation);
        // The problem is rebuilt per pass and refers directly to the working lists, which must not
        // be resized while it exists.
        ceres::Problem problem;
        for (const CapturedImage& image : run_.data->captures) {
            const auto cam = run_.cameraIndex.find(image.camera);
            const auto board = run_.boardIndex.find(image.captureSet);
            if (cam == run_.cameraIndex.end() || board == run_.boardIndex.end() || image.corners.empty()) continue;
            CalibrationCamera& c = run_.cameras[cam->second];
            CalibrationBoardPose& b = run_.boards[board->second];
            add_image_residuals(problem, image, c, b);
            set_quaternion_manifold(problem, c.rotation);
            set_quaternion_manifold(problem, b.rotation);
        }
        for (CalibrationCamera& c : run_.cameras) {
            if (!problem.HasParameterBlock(c.k)) continue;
            set_bounds(problem, c.k, 0, 0.01, 20.0);
            for (int i = 1; i < 5; ++i) set_bounds(problem, c.k, i, -2.0, 2.0);
            // Holding this rotation keeps the alignment made above and stops the solve from
            // turning the whole rig.
            if (c.no == locked) set_constant(problem, c.rotation);
        }
        solve(problem, options_, callback_, run_, "Final adjustment, ", 2000);
        if (run_.diverged) return Ending::Diverged;
        if (!run_.keepGoing()) return Ending::Cancelled;
    }
    return Ending::Completed;
}

Ending Solver::run() {
    CalibrationData& data = *run_.data;
    // Binds the history to the data's own list and then empties it, so entries of an earlier run
    // are gone even if this run fails.
    run_.history = StateHistory(&data.history);
    run_.history.clear();
    run_.history.publish(run_.build(-1.0f, "Initial state"));

    for (size_t i = 0; i < run_.cameras.size(); ++i) run_.cameraIndex[run_.cameras[i].no] = i;
    for (size_t i = 0; i < run_.boards.size(); ++i) run_.boardIndex[run_.boards[i].captureSet] = i;
    for (const CapturedImage& image : data.captures) {
        run_.imagesByCamera[image.camera].push_back(&image);
        run_.imagesBySet[image.captureSet].push_back(&image);
    }

    // Earlier results are discarded. The boards go to about (-1000, 0, -0.8), far off to the side,
    // until a phase gives them a real pose.
    for (CalibrationBoardPose& board : run_.boards) {
        board.rotation[0] = 1;
        board.rotation[1] = board.rotation[2] = board.rotation[3] = 0;
        board.position[0] = 1000;
        board.position[1] = 1.57;
        board.position[2] = 0;
    }
    for (CalibrationCamera& camera : run_.cameras) {
        const int32_t no = camera.no;
        // Pose, offset and lens return to their defaults; only the camera number is kept, since
        // the images refer to it.
        camera = CalibrationCamera();
        camera.no = no;
        park(camera);
    }
    if (!run_.publish("Reset", -1.0f, false)) return Ending::Diverged;

    // Phase 1: every camera by itself.
    for (size_t i = 0; i < run_.cameras.size(); ++i) {
        bool solved = false;
        const Ending ending = phaseOneCamera(run_.cameras[i].no, &solved);
        if (ending != Ending::Completed) return ending;
    }

    // Phase 2: the first camera (most own board poses, the earliest on a tie) is the rig frame.
    if (!run_.boards.empty()) {
        int32_t first = -1;
        size_t most = 0;
        for (const CalibrationCamera& camera : run_.cameras) {
            const auto own = ownBoards_.find(camera.no);
            if (own == ownBoards_.end()) continue;
            if (first < 0 || own->second.size() > most) {
                first = camera.no;
                most = own->second.size();
            }
        }
        if (first >= 0) {
            placed_.push_back(first);
            // The first camera sits at the origin without rotation, so its own board poses already
            // are rig coordinates and can replace the working list unchanged.
            run_.boards = ownBoards_[first];
            CalibrationCamera& camera = run_.cameras[run_.cameraIndex[first]];
            camera.rotation[0] = 1;
            camera.rotation[1] = camera.rotation[2] = camera.rotation[3] = 0;
            camera.position[0] = camera.position[1] = camera.position[2] = 0;
            if (!run_.publish("Preparing to align cameras, first camera is " + std::to_string(first) + " with " +
                              std::to_string(most) + " boards")) {
                return Ending::Diverged;
            }
        }
    }
    // Reached when there are no boards or when no camera had a usable capture.
    if (placed_.empty()) {
        MIRN_LOG_ERROR("Not enough captures, aborting");
        return Ending::NotEnoughCaptures;
    }
    const Ending placement = placeCameras();
    if (placement != Ending::Completed) return placement;

    // Phase 3.
    if (!run_.keepGoing()) return Ending::Cancelled;
    return finalAdjustment();
}

}  // namespace

// Turns the whole rig about its origin until the locked camera has the given rotation. If that
// camera stands at 90 degrees about y and should be unrotated, all cameras and boards turn by -90
// degrees about y.
void align_rig_to_locked_camera(std::vector<CalibrationCamera>& cameras, std::vector<CalibrationBoardPose>& boards,
                                int32_t lockedCameraNo, const float lockedRotation[4]) {
    float ql[4] = {1, 0, 0, 0};
    for (const CalibrationCamera& camera : cameras) {
        if (camera.no == lockedCameraNo) {
            for (int i = 0; i < 4; ++i) ql[i] = MIRN_CAST(float, camera.rotation[i]);
        }
    }
    // delta = locked * ql^-1, with q^-1 = conj(q) / |q|^2.
    const float norm = ql[0] * ql[0] + ql[1] * ql[1] + ql[2] * ql[2] + ql[3] * ql[3];
    // Dividing by the squared length gives a true inverse even when the quaternion is not exactly
    // of unit length.
    const double inverse[4] = {ql[0] / norm, -ql[1] / norm, -ql[2] / norm, -ql[3] / norm};
    const double locked[4] = {lockedRotation[0], lockedRotation[1], lockedRotation[2], lockedRotation[3]};
    double delta[4];
    quat_multiply_d(locked, inverse, delta);
    for (double& v : delta) v = MIRN_CAST(float, v);
    for (CalibrationCamera& camera : cameras) {
        double rotation[4];
        quat_multiply_d(delta, camera.rotation, rotation);
        for (int i = 0; i < 4; ++i) camera.rotation[i] = MIRN_CAST(float, rotation[i]);
        double turned[3];
        // Positions must turn together with the rotations, otherwise the cameras would no longer
        // match the boards they see.
        lens_quat_rotate(delta, camera.position, turned);
        for (int i = 0; i < 3; ++i) camera.position[i] = MIRN_CAST(float, turned[i]);
    }
    for (CalibrationBoardPose& board : boards) {
        double rotation[4];
        quat_multiply_d(delta, board.rotation, rotation);
        for (int i = 0; i < 4; ++i) board.rotation[i] = MIRN_CAST(float, rotation[i]);
        const Vec3 p = spherical_to_cartesian(board.position);
        const double v[3] = {p.x, p.y, p.z};
        double turned[3];
        lens_quat_rotate(delta, v, turned);
        cartesian_to_spherical({MIRN_CAST(float, turned[0]), MIRN_CAST(float, turned[1]), MIRN_CAST(float, turned[2])},
                               board.position);
    }
}

// Runs phase 3 alone on the given lists, without phases 1 and 2. The data lock is held throughout,
// and both lists are overwritten with the result even when false is returned.
bool final_adjustment(Mutex<CalibrationData>* data, Mutex<CalibrationState>* liveState,
                      std::vector<CalibrationCamera>& cameras, std::vector<CalibrationBoardPose>& boards) {
    // Stays true, so this path cannot be cancelled. The solver keeps its address, which requires
    // it to outlive the solver.
    const std::atomic<bool> keep{true};
    Solver solver(nullptr, liveState, &keep);
    Run& run = solver.state();
    auto held = data->lock();
    run.data = &*held;
    run.history = StateHistory(&held->history);
    run.history.clear();
    run.cameras = cameras;
    run.boards = boards;
    const Ending ending = solver.finalOnly();
    cameras = run.cameras;
    boards = run.boards;
    return ending == Ending::Completed;
}

// Body of the calibration thread. It copies the live cameras and boards as the state to fall back
// on, runs the solver under the data lock and publishes a final state suited to the ending.
void do_calibration(Mutex<CalibrationData>* data, Mutex<CalibrationState>* liveState,
                    const std::atomic<bool>* keepCalibrating, std::atomic<bool>* calibrating) {
    set_thread_info("Calibration", kThreadWorker);
    Solver solver(nullptr, liveState, keepCalibrating);
    Run& run = solver.state();
    {
        // This lock is released before the data lock is taken, because the solver locks the live
        // state while it holds the data.
        auto live = liveState->lock();
        run.savedCameras = live->cameras;
        run.savedBoards = live->boards;
    }
    {
        auto held = data->lock();
        run.data = &*held;
        run.cameras = run.savedCameras;
        run.boards = run.savedBoards;
        const Ending ending = solver.run();
        switch (ending) {
        case Ending::Completed:
            // The publication repeats the sanity check and can itself detect divergence; the saved
            // state is then published instead.
            run.publish("Calibration Completed");
            if (run.diverged) {
                MIRN_LOG_ERROR("%s", kDiverged);
                run.publishSaved(kDiverged, 999999.0f);
            }
            held->calibrated = true;
            break;
        case Ending::CannotPlace:
            run.publishSaved(kCannotPlace, 999999.0f);
            held->calibrated = true;
            break;
        case Ending::Cancelled:
            run.publishSaved(kCancelled, -1.0f);
            break;
        case Ending::Diverged:
            MIRN_LOG_ERROR("%s", kDiverged);
            run.publishSaved(kDiverged, 999999.0f);
            break;
        case Ending::NotEnoughCaptures:
            break;
        }
    }
    // Cleared after the data lock has been released, so a thread that sees false does not wait for
    // this run to let go of the data.
    calibrating->exchange(false);
}

}  // namespace Mirn
