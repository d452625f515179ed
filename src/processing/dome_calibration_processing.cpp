// The image processing of a dome calibration run: projected boards found in the photographs,
// their corners paired with camera rays, one smooth surface fitted per monitor and evaluated at
// each of its pixels. Runs on the "Dome Calibration Processing" thread (tests call it directly).

#include <stb_image_write.h>

#include <opencv2/aruco.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "generated_settings/camera_rig_settings.h"
#include "processing/calibration/bgr_frame.h"
#include "processing/dome_calibration.h"
#include "processing/dome_surface_fitter.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// Width in pixels to which the debug PNGs are resized. The height follows the aspect ratio: a 3840
// x 2160 board is written as 1920 x 1080, and a narrower picture is enlarged.
constexpr int kDebugImageWidth = 1920;

}  // namespace

// Draws marker n at column n % markersX and row n / markersX, dark on a white ground.
// detectBoardCorrespondences repeats this arithmetic to turn a detected id back into a place on
// the monitor, so the two must change together.
cv::Mat DomeCalibration::drawBoardImage(Vec2i size, const BoardLayout& layout, int32_t dictionary) {
    // Each marker is drawn at exactly the pixel the layout gives it. (A grid board drawn whole is
    // scaled to fit the image and centred, which moves markers by up to the leftover pixels: the
    // board points would no longer be where the projector shows them.)
    cv::Mat grey(size.y, size.x, CV_8UC1, cv::Scalar(255));
    const cv::Ptr<cv::aruco::Dictionary> dict =
        cv::aruco::getPredefinedDictionary(DomeCalibration::arucoDictionaryId(dictionary));
    // Distance between the left edges of neighbouring markers. With markerSize 100, separation 20
    // and markersX 5 the pitch is 120, and marker 7 (column 2, row 1) starts at x 240, y 120.
    const int32_t pitch = layout.markerSize + layout.separation;
    cv::Mat marker;
    for (int32_t n = 0; n < layout.markersX * layout.markersY; ++n) {
        const int32_t x0 = (n % layout.markersX) * pitch, y0 = (n / layout.markersX) * pitch;
        // A marker that would cross the right or bottom edge is left out whole, since a rectangle
        // reaching outside the image makes OpenCV throw. The ids of the markers after it do not
        // shift.
        if (layout.markerSize <= 0 || x0 + layout.markerSize > size.x || y0 + layout.markerSize > size.y) continue;
        // The last argument is the width of the black border in marker cells. It has to agree with
        // the detector's border setting, which detectBoardCorrespondences leaves at its default of
        // 1.
        cv::aruco::drawMarker(dict, n, layout.markerSize, marker, 1);
        // The region already has the marker's size and type, so copyTo writes into the pixels of
        // `grey` and does not allocate a new image.
        marker.copyTo(grey(cv::Rect(x0, y0, layout.markerSize, layout.markerSize)));
    }
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

// The image comes fresh from cvtColor and so has no gaps between its rows, which lets it be copied
// as one run: 1920 x 1080 gives 1920 x 1080 x 3 = 6,220,800 bytes, top row first.
std::vector<uint8_t> DomeCalibration::boardImageBytes(Vec2i size, const BoardLayout& layout, int32_t dictionary) {
    const cv::Mat image = drawBoardImage(size, layout, dictionary);
    return std::vector<uint8_t>(image.data, image.data + image.total() * image.elemSize());
}

namespace {

void write_debug_png(const cv::Mat& image, const std::string& path) {
    cv::Mat scaled;
    // The one factor serves both axes, 0.5 for an image 3840 wide. The image needs at least one
    // column; detectBoardCorrespondences returns before it gets here with an empty photograph or
    // monitor size.
    const double factor = double(kDebugImageWidth) / double(image.cols);
    cv::resize(image, scaled, cv::Size(), factor, factor, cv::INTER_AREA);
    if (!scaled.isContinuous()) scaled = scaled.clone();
    // Rows top first. The writer's flip switch is process-wide: it is never touched here.
    if (stbi_write_png(path.c_str(), scaled.cols, scaled.rows, scaled.channels(), scaled.data,
                       int(scaled.step[0])) == 0) {
        // A failed write is logged and nothing more: the pictures are a by-product, and the
        // calibration carries on without them.
        MIRN_LOG_ERROR("Could not write the calibration image %s", path.c_str());
    }
}

}  // namespace

// Maps an index from 0 to 4 to OpenCV's dictionary id. Drawing and detection have to be given the
// same index, because a marker decodes only in the dictionary it was drawn from.
int32_t DomeCalibration::arucoDictionaryId(int32_t dictionary) {
    switch (dictionary) {
        case 0: return cv::aruco::DICT_4X4_1000;
        case 1: return cv::aruco::DICT_5X5_1000;
        case 2: return cv::aruco::DICT_6X6_1000;
        case 3: return cv::aruco::DICT_7X7_1000;
        case 4: return cv::aruco::DICT_APRILTAG_36h10;
        // No return follows the switch, so this call must not come back.
        default: dump_core_and_abort("Invalid enum value");
    }
}

int32_t DomeCalibration::cornerRefinement(int32_t dictionary) {
    // Called for its check alone: an index outside 0 to 4 aborts here and is not taken for a
    // dictionary with subpixel refinement.
    arucoDictionaryId(dictionary);
    return dictionary == 4 ? cv::aruco::CORNER_REFINE_APRILTAG : cv::aruco::CORNER_REFINE_SUBPIX;
}

// For "rig.bin", monitor 1 and slot 2 this gives "rig_board_1_2.png" for the board and
// "rig_cam_1_2.png" for the photograph. processCaptures uses it both to delete old pictures and to
// name new ones.
std::string DomeCalibration::debugImagePath(const std::string& file, int32_t monitor, int32_t slot, bool board) {
    return replace_all(file, ".bin", "") + (board ? "_board_" : "_cam_") + std::to_string(monitor) + "_" +
           std::to_string(slot) + ".png";
}

// Gives four correspondences per recognised marker, each pairing a corner's position in monitor
// pixels with the viewing direction of the same corner in the photograph. The result is empty when
// the frame, the layout or the monitor size is empty or no marker is found.
std::vector<DomeCalibration::Correspondence> DomeCalibration::detectBoardCorrespondences(
    const DownloadedVideoFrame& frame, const BoardLayout& layout, const Config::CameraRigSettingsView& view,
    Vec2i monitorSize, const Quat& rigRotation, const std::string& cameraPath, const std::string& boardPath,
    int32_t dictionary) {
    std::vector<Correspondence> out;
    cv::Mat camera = frame_to_bgr_image(frame);
    if (camera.empty() || layout.markersX <= 0 || layout.markersY <= 0 || monitorSize.x <= 0 || monitorSize.y <= 0) {
        return out;
    }
    const bool debug = !cameraPath.empty() && !boardPath.empty();
    cv::Mat board;
    if (debug) {
        board = drawBoardImage(monitorSize, layout, dictionary);
        // drawBoardImage draws dark markers on white; inverted, the debug picture looks like the
        // projection.
        cv::bitwise_not(board, board);
    }
    // The projection shows white markers on black: inverted, the photograph holds ordinary ones.
    cv::bitwise_not(camera, camera);
    cv::Ptr<cv::aruco::DetectorParameters> params = cv::aruco::DetectorParameters::create();
    params->detectInvertedMarker = false;
    params->cornerRefinementMethod = cornerRefinement(dictionary);
    std::vector<std::vector<cv::Point2f>> corners;
    std::vector<int> ids;
    cv::aruco::detectMarkers(camera, cv::aruco::getPredefinedDictionary(arucoDictionaryId(dictionary)), corners, ids,
                             params);
    MIRN_ASSERT(ids.size() == corners.size());
    // Returning here also skips the debug pictures, so a capture without a single detection leaves
    // no PNG behind.
    if (ids.empty()) return out;

    // One colour per corner index, used in both debug pictures, so that a turned or mirrored
    // pairing shows at once.
    static const cv::Scalar kColours[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 255}, {0, 255, 0}};
    const int32_t pitch = layout.markerSize + layout.separation;
    const float w = float(camera.cols), h = float(camera.rows);
    for (size_t m = 0; m < ids.size(); ++m) {
        const int n = ids[m];
        // A marker outside the board (another dictionary entry seen by chance) has no place.
        if (n < 0 || n >= layout.markersX * layout.markersY || corners[m].size() != 4) continue;
        const float x0 = float((n % layout.markersX) * pitch), y0 = float((n / layout.markersX) * pitch);
        const float s = float(layout.markerSize);
        // Same order as the detector's corners: clockwise from the marker's own top left. The far
        // corners lie at + s, not s - 1, because positions count from the monitor's edge: pixels
        // 240 to 339 end at 340.
        const cv::Point2f boardCorners[4] = {{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}};
        for (int j = 0; j < 4; ++j) {
            const cv::Point2f c = corners[m][size_t(j)];
            if (debug) {
                cv::circle(board, cv::Point(int(std::lround(boardCorners[j].x)), int(std::lround(boardCorners[j].y))),
                           30, kColours[j], 4, cv::LINE_8);
                cv::circle(camera, cv::Point(int(std::lround(c.x)), int(std::lround(c.y))), 20, kColours[j], 2,
                           cv::LINE_8);
            }
            // OpenCV puts pixel centres on whole numbers; the lens model counts from the image's
            // edge (a pixel's centre at + 0.5), as the board points count from the monitor's.
            const float x = c.x + 0.5f, y = c.y + 0.5f;
            // The width cancels out, so the first value is x / h and runs from 0 to the aspect
            // ratio; the second is flipped to grow upwards. In a 1920 x 1080 photograph x 960, y
            // 270 gives (0.889, 0.75).
            const Vec2 uv{(w / h) * x / w, 1.0f - y / h};
            const CameraRay ray = project_point(view, camera.cols, camera.rows, Vec3{}, rigRotation, uv);
            out.push_back(Correspondence{boardCorners[j].x, boardCorners[j].y, ray.direction});
        }
    }
    if (debug) {
        // `camera` was inverted in place for the detector, so the saved photograph is a negative.
        write_debug_png(camera, cameraPath);
        write_debug_png(board, boardPath);
    }
    return out;
}

// Works monitor by monitor: gather samples from its captures, fit, evaluate, copy into `data`,
// which must already hold span.size.x x span.size.y entries. On Aborted `data` may contain some
// monitors' new directions, or zero components from an interrupted fit, so the caller has to go by
// the status.
DomeCalibration::ProcessStatus DomeCalibration::processCaptures(
    const std::vector<MonitorRect>& monitors, const DomeSpan& span, const Config::CameraRigSettingsView& view,
    const Quat& rigRotation, const std::string& filePath, int32_t dictionary, std::vector<CapturedImage> captures,
    std::vector<Vec3>& data, std::mutex& dataMutex, const std::atomic<bool>& running) {
    // Pictures of slots 0 to 2 left by an earlier run are deleted first, so they cannot be
    // mistaken for results of this one. An empty path turns the debug pictures off.
    if (!filePath.empty()) {
        for (int32_t m = 0; m < int32_t(monitors.size()); ++m) {
            for (int32_t k = 0; k < 3; ++k) {
                for (bool board : {false, true}) {
                    const std::string path = debugImagePath(filePath, m, k, board);
                    if (file_exists(path)) delete_file(path);
                }
            }
        }
    }
    for (size_t i = 0; i < monitors.size() && running.load(); ++i) {
        const MonitorRect& monitor = monitors[i];
        std::vector<DomeSurfaceSample> samples;
        for (const CapturedImage& image : captures) {
            // Captures may come in any order. All those of one monitor feed a single fit, each
            // read with its own board layout.
            if (image.monitor != int32_t(i)) continue;
            const std::string cam = filePath.empty() ? "" : debugImagePath(filePath, int32_t(i), image.slot, false);
            const std::string board = filePath.empty() ? "" : debugImagePath(filePath, int32_t(i), image.slot, true);
            for (const Correspondence& c : detectBoardCorrespondences(image.frame, image.layout, view,
                                                                      Vec2i{monitor.width, monitor.height},
                                                                      rigRotation, cam, board, dictionary)) {
                samples.push_back({c.boardX, c.boardY, c.direction.x, c.direction.y, c.direction.z});
            }
        }
        // Without samples the monitor's part of `data` stays as it was.
        if (samples.empty()) continue;
        const DomeSurfaceFit fit = fit_dome_surface(std::move(samples), running);
        // Evaluated off the lock; the monitor's pixels are written in one go.
        std::vector<Vec3> pixels(size_t(std::max(monitor.width, 0)) * size_t(std::max(monitor.height, 0)));
        bool finite = true;
        for (int32_t y = 0; y < monitor.height && finite; ++y) {
            for (int32_t x = 0; x < monitor.width; ++x) {
                const std::optional<Vec3> d = evaluate_dome_surface(fit, float(x), float(y));
                if (!d) {
                    finite = false;
                    break;
                }
                // Row by row in the monitor's own width: pixel (5, 2) of a monitor 1920 wide goes
                // to 2 x 1920 + 5 = 3845.
                pixels[size_t(y) * size_t(monitor.width) + size_t(x)] = *d;
            }
        }
        // One unusable pixel discards the whole monitor, but the run goes on and can still end as
        // Finished.
        if (!finite) {
            MIRN_LOG_ERROR("Dome calibration: the fit of monitor %zu gives no usable directions; it stays empty", i);
            continue;
        }
        // Held until this pass of the loop ends, so a reader that takes the same mutex sees none
        // or all of a monitor's new directions.
        std::lock_guard<std::mutex> lock(dataMutex);
        for (int32_t y = 0; y < monitor.height; ++y) {
            for (int32_t x = 0; x < monitor.width; ++x) {
                // The offset moves desktop positions, which can be negative, into the span: a
                // monitor at x -1920 with an offset of 1920 starts at column 0.
                const int64_t sx = int64_t(monitor.x) + span.offset.x + x, sy = int64_t(monitor.y) + span.offset.y + y;
                MIRN_ASSERT(sx >= 0 && sy >= 0 && sx < span.size.x && sy < span.size.y);
                data[size_t(sx) + size_t(span.size.x) * size_t(sy)] = pixels[size_t(y) * size_t(monitor.width) + size_t(x)];
            }
        }
    }
    // The flag is read once more, so a stop that arrives after the last monitor was written still
    // gives Aborted.
    return running.load() ? ProcessStatus::Finished : ProcessStatus::Aborted;
}

}  // namespace Mirn
