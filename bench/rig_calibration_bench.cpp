// Rig calibration: board detection in one 1920 x 1080 fisheye photograph (the tests' ray-cast
// picture) against OpenCV's own detectMarkers + interpolateCornersCharuco on the same image, and
// the solver's final adjustment of 2, 4 and 8 cameras x 20 capture sets (with its per-iteration
// states and history) against a plain Ceres solve of the same problem without callback. Counters:
// solver iterations, history states and bytes.

#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <opencv2/aruco.hpp>
#include <opencv2/aruco/charuco.hpp>
#include <opencv2/core.hpp>

#include <cmath>
#include <random>

#include "math/lens_model.h"
#include "processing/calibration/calibration.h"
#include "tests/processing/rig_calibration/rig_render.h"

namespace {

using namespace Mirn;

constexpr double kPi = 3.141592653589793;

// The "6x8" preset: 6 x 8 squares of 9 cm.
Config::CalibrationBoard bench_board() { return board_preset(3).board; }

// ---- Detection ----

struct Photograph {
    // The picture is rendered once in the constructor and never changed afterwards, so both
    // detection benchmarks read identical pixels.
    TestRig::Picture picture;
    Photograph() {
        TestRig::TrueCamera camera;
        camera.k = {0.74, 0.0, -0.02, 0.0, 0.0};
        camera.offset = {0.01, -0.01};
        TestRig::TrueBoard board;
        board.origin = {0.05, 0.03, -0.55};
        // The half turn about x brings the printed side, board -z, round to +z, towards the
        // camera, which looks along -z at a board 0.55 in front of it. The 0.3 rad about y (about
        // 17 degrees) keeps the view from being square on.
        board.rotation = TestRig::quat_mul(TestRig::quat_about(kPi, 1, 0, 0), TestRig::quat_about(0.3, 0, 1, 0));
        picture = TestRig::render(camera, board, TestRig::BoardArt(bench_board(), 24), 1920, 1080);
    }
    static const Photograph& get() {
        // A function-local static is built on the first call. Both benchmarks call this before
        // their loops, which keeps the ray casting out of the measured time.
        static const Photograph photograph;
        return photograph;
    }
};

void BM_DetectBoard_Ours(benchmark::State& state) {
    const TestRig::Picture& picture = Photograph::get().picture;
    Mutex<CalibrationData> data("bench::data");
    Mutex<CalibrationState> live("bench::liveState");
    DetectionSettings settings;
    settings.board = bench_board();
    int64_t corners = 0;
    for (auto _ : state) {
        // The frames are moved into the detector, so they must be rebuilt for each iteration. The
        // pause keeps the copy of 1920 x 1080 x 3 = 6,220,800 bytes out of the result.
        state.PauseTiming();  // the frame the read-back would hand over
        std::vector<DownloadedVideoFrame> frames(1);
        frames[0].stream_id = 1;
        frames[0].width = picture.width;
        frames[0].height = picture.height;
        frames[0].stride = picture.width * 3;
        frames[0].format = 3;
        frames[0].data = picture.rgb;
        state.ResumeTiming();
        const DetectedBoardsAndMarkers result = detect_boards_and_markers(std::move(frames), {}, settings, &data, &live);
        corners = result.boardCorners.empty() ? 0 : result.boardCorners[0].corners;
        state.PauseTiming();
        // The detector is handed both shared records, so captures and live boards are emptied
        // here, untimed, and no iteration starts with entries from the one before.
        data.lock()->captures.clear();
        live.lock()->boards.clear();
        state.ResumeTiming();
    }
    state.counters["corners"] = double(corners);
}
BENCHMARK(BM_DetectBoard_Ours)->Unit(benchmark::kMillisecond);

void BM_DetectBoard_OpenCV(benchmark::State& state) {
    const TestRig::Picture& picture = Photograph::get().picture;
    const Config::CalibrationBoard b = bench_board();
    const auto dictionary = cv::aruco::getPredefinedDictionary(b.dictionary);
    // The create call wants counts of squares, while rows and cols count inner corners, hence the
    // + 1: 6 x 8 squares have 5 x 7 = 35 inner corners.
    const auto board = cv::aruco::CharucoBoard::create(b.rows + 1, b.cols + 1, b.square_length,
                                                       b.square_length * b.marker_fill_ratio, dictionary);
    const auto parameters = cv::aruco::DetectorParameters::create();
    // The Mat wraps the picture's own pixels without a copy, so the static photograph must outlive
    // it. The constructor takes a non-const pointer, hence the cast; the image is input to both
    // calls below.
    const cv::Mat image(picture.height, picture.width, CV_8UC3, const_cast<uint8_t*>(picture.rgb.data()));
    int64_t corners = 0;
    for (auto _ : state) {
        std::vector<std::vector<cv::Point2f>> markerCorners;
        std::vector<int> ids;
        cv::aruco::detectMarkers(image, dictionary, markerCorners, ids, parameters);
        std::vector<cv::Point2f> chessCorners;
        std::vector<int> chessIds;
        // The return value is the number of chessboard corners interpolated from the detected
        // markers, the figure to compare with the other benchmark's corners counter.
        corners = cv::aruco::interpolateCornersCharuco(markerCorners, ids, image, board, chessCorners, chessIds);
    }
    state.counters["corners"] = double(corners);
}
BENCHMARK(BM_DetectBoard_OpenCV)->Unit(benchmark::kMillisecond);


// ---- Final adjustment ----

struct Problem {
    // Cameras and boards are the solver's starting values. Images refer to them by 1-based
    // numbers: camera n is cameras[n - 1] and capture set n is boards[n - 1], so neither vector
    // may be reordered.
    std::vector<CalibrationCamera> cameras;
    std::vector<CalibrationBoardPose> boards;
    std::vector<CapturedImage> images;
};

// N cameras around +y, 20 boards around them facing the rig; corners with 0.2 px noise; the
// start perturbed from the truth by a centimetre, a degree and 2 % of k0.
Problem make_problem(int cameraCount) {
    Problem p;
    // The fixed seed makes the same camera count give the same noise on each call, so both
    // adjustment benchmarks solve the same problem.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.2);
    const Config::CalibrationBoard board = bench_board();
    for (int i = 0; i < cameraCount; ++i) {
        CalibrationCamera c;
        c.no = i + 1;
        const double yaw = 2 * kPi * i / cameraCount;
        // Quaternions are stored w, x, y, z, so this is a turn by yaw about y. With 4 cameras, i =
        // 1 has yaw 90 degrees and w = y = 0.707.
        c.rotation[0] = std::cos(yaw / 2);
        c.rotation[2] = std::sin(yaw / 2);
        // The camera's view axis -z turned by yaw is (-sin yaw, 0, -cos yaw), so each camera sits
        // 6 cm from the rig's centre in the direction it looks. At yaw 90 degrees that is (-0.06,
        // 0, 0).
        c.position[0] = -0.06 * std::sin(yaw);
        c.position[2] = -0.06 * std::cos(yaw);
        c.k[0] = 0.72 + 0.01 * i;
        c.k[2] = -0.02;
        c.offset[0] = 0.01 * (i % 3 - 1);
        p.cameras.push_back(c);
    }
    for (int j = 0; j < 20; ++j) {
        CalibrationBoardPose b;
        b.captureSet = j + 1;
        const double azimuth = 2 * kPi * j / 20 + 0.05, elevation = 0.15 * ((j % 3) - 1);
        // A board position is distance, azimuth and elevation, not x, y, z; board_origin converts
        // it below. Distances cycle through 0.55, 0.58, 0.61 and 0.64, elevations through -0.15, 0
        // and 0.15 rad.
        b.position[0] = 0.55 + 0.03 * (j % 4);
        b.position[1] = azimuth;
        b.position[2] = elevation;
        // Facing the rig (printed side, board -z, towards it), a little tilted.
        const auto q = TestRig::quat_mul(
            TestRig::quat_about(azimuth, 0, 1, 0),
            TestRig::quat_mul(TestRig::quat_about(elevation + kPi, 1, 0, 0), TestRig::quat_about(0.2 * (j % 5 - 2), 0, 1, 0)));
        for (int k = 0; k < 4; ++k) b.rotation[k] = q[size_t(k)];
        p.boards.push_back(b);
    }
    const int corners = board.rows * board.cols;
    for (const CalibrationCamera& c : p.cameras) {
        for (const CalibrationBoardPose& b : p.boards) {
            CapturedImage image;
            image.camera = c.no;
            image.captureSet = b.captureSet;
            image.width = 1920;
            image.height = 1080;
            for (int id = 0; id < corners; ++id) {
                CalibrationCorner corner;
                charuco_corner_board_point(board, id, corner.boardPoint);
                // Keep corners within 80 degrees of the axis.
                double origin[3];
                board_origin(b.position, origin);
                const double point[3] = {corner.boardPoint[0], corner.boardPoint[1], 0};
                double turned[3];
                lens_quat_rotate(b.rotation, point, turned);
                const double rel[3] = {origin[0] + turned[0] - c.position[0], origin[1] + turned[1] - c.position[1],
                                       origin[2] + turned[2] - c.position[2]};
                // The conjugate of a unit quaternion is its inverse, so this takes the point from
                // rig axes into the camera's own axes.
                const double conj[4] = {c.rotation[0], -c.rotation[1], -c.rotation[2], -c.rotation[3]};
                double local[3];
                lens_quat_rotate(conj, rel, local);
                // The angle is measured from the view axis -z. A local point (0.3, 0, -0.3) lies
                // at 45 degrees and stays; (0.3, 0, 0.03) is behind the camera at about 96 degrees
                // and is dropped, which a plain division by z would not reveal.
                if (std::atan2(std::hypot(local[0], local[1]), -local[2]) > 80.0 * kPi / 180.0) continue;
                double pixel[2];
                project_board_point(c.position, c.rotation, c.offset, c.k, b.position, b.rotation, corner.boardPoint,
                                    1920, 1080, pixel);
                corner.pixel[0] = float(pixel[0] + noise(random));
                corner.pixel[1] = float(pixel[1] + noise(random));
                image.corners.push_back(corner);
            }
            // Views with fewer than 6 visible corners are left out, so there can be fewer images
            // than cameras x 20.
            if (image.corners.size() >= 6) p.images.push_back(std::move(image));
        }
    }
    // The cameras are disturbed after the images are made, because the pixels must come from the
    // true values. The boards keep their true poses, so shifting and turning the cameras puts them
    // at odds with the boards.
    for (CalibrationCamera& c : p.cameras) {
        c.position[0] += 0.01;
        c.k[0] *= 1.02;
        // A quaternion holds half the angle, so 0.5 degrees here is a turn of one degree about y.
        const double turn[4] = {std::cos(0.5 * kPi / 180), 0, std::sin(0.5 * kPi / 180), 0};
        double q[4];
        // This is the product turn * rotation with the terms for turn's zero x and z left out. It
        // goes through q because each component needs the old values of the others.
        q[0] = turn[0] * c.rotation[0] - turn[2] * c.rotation[2];
        q[1] = turn[0] * c.rotation[1] + turn[2] * c.rotation[3];
        q[2] = turn[0] * c.rotation[2] + turn[2] * c.rotation[0];
        q[3] = turn[0] * c.rotation[3] - turn[2] * c.rotation[1];
        std::copy_n(q, 4, c.rotation);
    }
    return p;
}

// Counts allocated capacity rather than used size, since spare room in the vectors is held memory
// too. The first term covers the state objects, the loops what they own on the heap.
size_t history_bytes(const std::vector<CalibrationState>& history) {
    size_t bytes = history.capacity() * sizeof(CalibrationState);
    for (const CalibrationState& s : history) {
        bytes += s.cameras.capacity() * sizeof(CalibrationCamera) + s.boards.capacity() * sizeof(CalibrationBoardPose) +
                 s.residuals.capacity() * sizeof(CalibrationResidual) + s.description.capacity();
        for (const CalibrationResidual& r : s.residuals) {
            bytes += r.projected.capacity() * sizeof(Vec2) + r.errors.capacity() * sizeof(float);
        }
    }
    return bytes;
}

void BM_FinalAdjustment_Ours(benchmark::State& state) {
    const Problem problem = make_problem(int(state.range(0)));
    Mutex<CalibrationData> data("bench::data");
    Mutex<CalibrationState> live("bench::liveState");
    data.lock()->captures = problem.images;
    size_t states = 0, bytes = 0;
    for (auto _ : state) {
        // Fresh copies give each run the same disturbed start; a run starting from an already
        // adjusted rig would have little left to do.
        std::vector<CalibrationCamera> cameras = problem.cameras;
        std::vector<CalibrationBoardPose> boards = problem.boards;
        final_adjustment(&data, &live, cameras, boards);
        // The guard is released at the end of the loop body, before the next run is handed the
        // same mutex.
        auto held = data.lock();
        states = held->history.size();
        bytes = history_bytes(held->history);
    }
    state.counters["states"] = double(states);
    state.counters["history_bytes"] = double(bytes);
    state.counters["mean_error_px"] = live.lock()->meanError;
}
BENCHMARK(BM_FinalAdjustment_Ours)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The residual is the measured pixel minus the projected one. Ceres passes the parameter blocks in
// the order of AddResidualBlock, with the board's rotation before its position, whereas
// project_board_point takes the position first. The template parameter lets automatic
// differentiation run the same code on its derivative type.
struct PlainError {
    float px, py;
    float bx, by, bz;
    template <typename T>
    bool operator()(const T* cp, const T* cr, const T* off, const T* k, const T* br, const T* bp, T* r) const {
        const float point[3] = {bx, by, bz};
        T pixel[2];
        project_board_point(cp, cr, off, k, bp, br, point, 1920, 1080, pixel);
        r[0] = T(double(px)) - pixel[0];
        r[1] = T(double(py)) - pixel[1];
        return true;
    }
};

void BM_FinalAdjustment_PlainCeres(benchmark::State& state) {
    const Problem problem = make_problem(int(state.range(0)));
    int iterations = 0;
    for (auto _ : state) {
        std::vector<CalibrationCamera> cameras = problem.cameras;
        std::vector<CalibrationBoardPose> boards = problem.boards;
        recenter_rig(cameras, boards);
        // The problem keeps raw pointers into cameras and boards, so those vectors must not grow
        // while it exists. Being declared after them, it is destroyed first.
        ceres::Problem p;
        for (const CapturedImage& image : problem.images) {
            CalibrationCamera& c = cameras[size_t(image.camera - 1)];
            CalibrationBoardPose& b = boards[size_t(image.captureSet - 1)];
            for (const CalibrationCorner& corner : image.corners) {
                // The sizes are 2 residuals, then the six blocks in argument order. Ceres takes
                // ownership of the cost and loss objects. The soft loss damps outliers: an error
                // of 3 px, squared 9, counts as 2 * (sqrt(10) - 1) = 4.3.
                p.AddResidualBlock(new ceres::AutoDiffCostFunction<PlainError, 2, 3, 4, 2, 5, 4, 3>(
                                       new PlainError{corner.pixel[0], corner.pixel[1], corner.boardPoint[0],
                                                      corner.boardPoint[1], corner.boardPoint[2]}),
                                   new ceres::SoftLOneLoss(1.0), c.position, c.rotation, c.offset, c.k, b.rotation,
                                   b.position);
            }
        }
        for (CalibrationCamera& c : cameras) {
            // The manifold keeps the quaternion at unit length, giving 3 degrees of freedom for 4
            // numbers. Ceres aborts on a block it does not know, so each camera and board needs at
            // least one image.
            p.SetManifold(c.rotation, new ceres::QuaternionManifold());
            p.SetParameterLowerBound(c.k, 0, 0.01);
            p.SetParameterUpperBound(c.k, 0, 20);
            for (int i = 1; i < 5; ++i) {
                p.SetParameterLowerBound(c.k, i, -2);
                p.SetParameterUpperBound(c.k, i, 2);
            }
        }
        for (CalibrationBoardPose& b : boards) p.SetManifold(b.rotation, new ceres::QuaternionManifold());
        ceres::Solver::Options options;
        // Dense QR works on the whole Jacobian: with 8 cameras, 8 x 13 + 20 x 6 = 224 free
        // columns.
        options.linear_solver_type = ceres::DENSE_QR;
        options.logging_type = ceres::SILENT;
        options.max_num_iterations = 2000;
        ceres::Solver::Summary summary;
        ceres::Solve(options, &p, &summary);
        // The list includes the initial evaluation as entry 0, so the counter is one above the
        // number of steps tried.
        iterations = int(summary.iterations.size());
    }
    state.counters["iterations"] = iterations;
}
BENCHMARK(BM_FinalAdjustment_PlainCeres)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
