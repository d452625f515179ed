// Detection of one capture set (the body of the asynchronous detection task): ChArUco board
// corners in every camera's frame, refined to sub-pixel positions, and optionally single markers
// of the custom marker dictionary. A set is stored only when at least one camera saw the board
// with corners spread over more than one row and column.

#include <opencv2/aruco.hpp>
#include <opencv2/aruco/charuco.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "processing/calibration/bgr_frame.h"
#include "processing/calibration/calibration.h"
#include "processing/calibration/marker_detection.h"
#include "utils/checked_cast.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// OpenCV puts pixel centres at whole coordinates; the lens model's pixel frame has its origin
// at the picture's top-left edge (a pixel's centre at +0.5), as the stitching shaders sample.
// Without the shift every solved optical centre would sit half a pixel up and left.
constexpr float kPixelCentre = 0.5f;

const Config::PanoramaVideoStream* find_stream_in(const std::vector<Config::PanoramaVideoStream>& streams,
                                                  int32_t id) {
    for (const Config::PanoramaVideoStream& stream : streams) {
        if (stream.id == id) return &stream;
    }
    return nullptr;
}

double smallest_distance(const std::vector<cv::Point2f>& points, double limit) {
    double best = limit;
    for (size_t i = 0; i < points.size(); ++i) {
        for (size_t j = i + 1; j < points.size(); ++j) {
            const double dx = double(points[i].x) - points[j].x;
            const double dy = double(points[i].y) - points[j].y;
            best = std::min(best, std::sqrt(dx * dx + dy * dy));
        }
    }
    return best;
}

int32_t marker_corner_window(const std::vector<std::vector<cv::Point2f>>& markerCorners, double limit) {
    std::vector<cv::Point2f> firsts;
    for (const auto& corners : markerCorners) {
        if (!corners.empty()) firsts.push_back(corners[0]);
    }
    const double dm = smallest_distance(firsts, limit);
    return std::max(3, MIRN_CAST(int32_t, std::trunc(dm * 0.25)));
}

void refine_board_corners(const cv::Mat& image, std::vector<cv::Point2f>& corners,
                          const std::vector<std::vector<cv::Point2f>>& markerCorners, float fillRatio) {
    if (corners.empty()) return;
    const double limit = static_cast<double>(image.cols / 10);
    const double dc = smallest_distance(corners, limit);
    // The search window must stay clear of the markers' borders, (1 - fill) / 2 of a square from
    // the corner: a fifth of the corner spacing reaches them on boards with markers wider than
    // 0.4 of a square (the default 0.6 board), and the refined corners are then pulled up to a
    // pixel and a half off where the lens compresses the board.
    const double share = std::min(0.2, (1.0 - static_cast<double>(fillRatio)) / 3.0);
    const int32_t wc = std::max(3, MIRN_CAST(int32_t, std::trunc(dc * share)));
    const int32_t wm = marker_corner_window(markerCorners, limit);
    int32_t window = wm < wc ? wm : wc;
    // The corner spacing says little when only a few far-apart corners were found; the shortest
    // marker edge gives the local square size, and the window stays within the marker-free zone
    // around a corner, (1 - fill) / 2 of a square (half of it, to spare).
    double shortestEdge = limit;
    for (const auto& marker : markerCorners) {
        for (size_t i = 0; i < marker.size(); ++i) {
            const cv::Point2f d = marker[i] - marker[(i + 1) % marker.size()];
            shortestEdge = std::min(shortestEdge, std::sqrt(double(d.x) * d.x + double(d.y) * d.y));
        }
    }
    const double fill = std::clamp(static_cast<double>(fillRatio), 0.05, 0.95);
    const int32_t wz = std::max(3, MIRN_CAST(int32_t, std::trunc(shortestEdge / fill * (1.0 - fill) * 0.25)));
    window = std::min(window, wz);
    cv::Mat gray;
    if (image.type() == CV_8UC3) cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
    else gray = image;  // cornerSubPix only reads it
    cv::cornerSubPix(gray, corners, cv::Size(window, window), cv::Size(0, 0),
                     cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 0.1));
}

// Stores a capture set's images and its board pose (identity, at the origin, numbered with the
// current capture-set count) at once for the panel and the solver, and restarts the history at
// the live state with it.
void publish_set(Mutex<CalibrationData>* data, Mutex<CalibrationState>* liveState, std::vector<CapturedImage>& images,
                 bool markerSet) {
    auto held = data->lock();
    auto live = liveState->lock();
    for (CapturedImage& image : images) held->captures.push_back(std::move(image));
    CalibrationBoardPose pose;
    pose.captureSet = held->captureSetCount;
    pose.markerSet = markerSet;
    live->boards.push_back(pose);
    held->history.assign(1, *live);
    held->reviewStep = 0;
}

}  // namespace

DetectedBoardsAndMarkers detect_boards_and_markers(std::vector<DownloadedVideoFrame> frames,
                                                   std::vector<Config::PanoramaVideoStream> streams,
                                                   DetectionSettings settings, Mutex<CalibrationData>* data,
                                                   Mutex<CalibrationState>* liveState) {
    DetectedBoardsAndMarkers result;
    const Config::CalibrationBoard& board = settings.board;

    // Board pass.
    std::vector<CapturedImage> found;
    try {
        const cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(board.dictionary);
        const cv::Ptr<cv::aruco::CharucoBoard> charuco = cv::aruco::CharucoBoard::create(
            board.rows + 1, board.cols + 1, board.square_length, 0.5f * board.square_length, dictionary);
        const cv::Ptr<cv::aruco::DetectorParameters> parameters = cv::aruco::DetectorParameters::create();
        parameters->cornerRefinementMethod =
            settings.aprilTagRefinement ? cv::aruco::CORNER_REFINE_APRILTAG : cv::aruco::CORNER_REFINE_NONE;
        for (DownloadedVideoFrame& frame : frames) {
            if (frame.data.empty()) continue;
            try {
                // The task owns the frames: a packed RGB frame is masked and detected where it
                // lies and its buffer becomes the stored image, unless the marker pass still
                // needs the frame as it came.
                const size_t packed = size_t(frame.width) * size_t(std::max(frame.height, 0)) * 3;
                const bool inPlace = !settings.lookForMarkers && frame.format == 3 && frame.width > 0 &&
                                     frame.height > 0 && frame.stride == frame.width * 3 && frame.data.size() >= packed;
                cv::Mat image = inPlace ? cv::Mat(frame.height, frame.width, CV_8UC3, frame.data.data())
                                        : frame_to_bgr_image(frame);
                if (image.empty()) continue;
                const Config::PanoramaVideoStream* stream = find_stream_in(streams, frame.stream_id);
                Config::CropData crop;
                if (stream) {
                    crop = stream->typeData.video.crop;
                    mask_outside_crop(frame, crop, image);
                }
                // Every step below works on grey levels and would convert the colour image itself;
                // one conversion here serves them all.
                cv::Mat grey;
                cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
                std::vector<std::vector<cv::Point2f>> markerCorners, rejected;
                std::vector<int> markerIds;
                cv::aruco::detectMarkers(grey, dictionary, markerCorners, markerIds, parameters, rejected);
                cv::aruco::refineDetectedMarkers(grey, charuco, markerCorners, markerIds, rejected);
                if (markerIds.empty()) continue;
                std::vector<cv::Point2f> corners;
                std::vector<int> cornerIds;
                const int n = cv::aruco::interpolateCornersCharuco(markerCorners, markerIds, grey, charuco, corners,
                                                                   cornerIds);
                if (n < 1) continue;
                refine_board_corners(grey, corners, markerCorners, board.marker_fill_ratio);

                CapturedImage captured;
                captured.camera = frame.stream_id;
                captured.width = image.cols;
                captured.height = image.rows;
                captured.captureSet = data->lock()->captureSetCount;
                captured.crop = crop;
                captured.corners.resize(corners.size());
                for (size_t i = 0; i < corners.size(); ++i) {
                    captured.corners[i].pixel[0] = corners[i].x + kPixelCentre;
                    captured.corners[i].pixel[1] = corners[i].y + kPixelCentre;
                    charuco_corner_board_point(board, cornerIds[i], captured.corners[i].boardPoint);
                }
                if (inPlace) {
                    image.release();
                    captured.pixels = std::move(frame.data);
                    captured.pixels.resize(packed);
                } else {
                    captured.pixels = packed_bgr_pixels(image);
                }
                if (corners_have_spread(captured)) result.boardFound = true;
                result.boardCorners.push_back({frame.stream_id, n});
                found.push_back(std::move(captured));
            } catch (const cv::Exception& e) {
                MIRN_LOG_ERROR("Board detection failed in camera %d: %s", frame.stream_id, e.what());
            }
        }
    } catch (const cv::Exception& e) {
        MIRN_LOG_ERROR("Board detection failed: %s", e.what());
    }
    if (result.boardFound) publish_set(data, liveState, found, false);
    result.boardsSearched = true;

    if (!settings.lookForMarkers) return result;

    // Marker pass: the single markers of the set get a capture-set number of their own.
    const float h = settings.markerSide * 0.5f;
    const float markerPoints[4][3] = {{-h, h, 0}, {h, h, 0}, {h, -h, 0}, {-h, -h, 0}};
    {
        auto held = data->lock();
        ++held->captureSetCount;
    }
    MarkerDetectorParams params;  // unrefined corners, as the board pass leaves the markers
    params.dictionarySize = settings.markers.dictionary_size;
    params.bits = settings.markers.bits;
    for (const DownloadedVideoFrame& frame : frames) {
        if (frame.data.empty()) continue;
        DetectedMarkers markers =
            detect_markers_in_frame(frame, find_stream_in(streams, frame.stream_id), params, true);
        if (markers.markers.empty()) continue;
        CapturedImage captured;
        captured.camera = frame.stream_id;
        captured.width = markers.width;
        captured.height = markers.height;
        captured.pixels = std::move(markers.pixels);
        for (const DetectedMarker& marker : markers.markers) {
            for (size_t c = 0; c < 4 && c < marker.corners.size(); ++c) {
                CalibrationCorner corner;
                corner.pixel[0] = marker.corners[c].x + kPixelCentre;
                corner.pixel[1] = marker.corners[c].y + kPixelCentre;
                std::copy_n(markerPoints[c], 3, corner.boardPoint);
                captured.corners.push_back(corner);
            }
        }
        const int32_t count = static_cast<int32_t>(markers.markers.size()) * 4;
        {
            auto held = data->lock();
            captured.captureSet = held->captureSetCount;
            held->captures.push_back(std::move(captured));
        }
        result.markerCorners.push_back({frame.stream_id, count});
        result.markerFound = true;
    }
    if (result.markerFound) {
        std::vector<CapturedImage> none;  // the marker views are stored already
        publish_set(data, liveState, none, true);
    }
    result.markersSearched = true;
    return result;
}

}  // namespace Mirn
