// The single-marker detector of the rig calibration.

#include "processing/calibration/marker_detection.h"

#include <opencv2/aruco.hpp>
#include <opencv2/core.hpp>

#include <map>
#include <mutex>
#include <utility>

#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "processing/calibration/bgr_frame.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// Generating a custom dictionary searches random bit patterns (milliseconds for the small ones,
// far more for large ones); the same seed gives the same dictionary, so each is made once.
cv::Ptr<cv::aruco::Dictionary> custom_dictionary(int32_t size, int32_t bits) {
    // The lock is held while a dictionary is being generated, so a second caller asking for the
    // same pair waits and then finds it in the map instead of repeating the search. The map hands
    // out shared pointers to one object, so callers must treat the dictionary as read-only.
    static std::mutex lock;
    static std::map<std::pair<int32_t, int32_t>, cv::Ptr<cv::aruco::Dictionary>> made;
    std::lock_guard<std::mutex> held(lock);
    auto found = made.find({size, bits});
    if (found != made.end()) return found->second;
    // The last argument is the seed. If generation throws, nothing has been stored, the guard
    // releases the lock, and a later call tries again.
    cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::generateCustomDictionary(size, bits, 0);
    made.emplace(std::make_pair(size, bits), dictionary);
    return dictionary;
}

}  // namespace

MarkerDetectorParams MarkerDetectorParams::of(const Config::MarkerSettings& markers) {
    MarkerDetectorParams params;
    params.dictionarySize = markers.dictionary_size;
    params.bits = markers.bits;
    params.aprilTagRefinement = markers.use_april_tag_detection;
    return params;
}

DetectedMarkers detect_markers_in_frame(const DownloadedVideoFrame& frame, const Config::PanoramaVideoStream* stream,
                                        const MarkerDetectorParams& params, bool keepPixels) {
    DetectedMarkers result;
    cv::Mat image = frame_to_bgr_image(frame);
    if (image.empty()) return result;
    // The copy has to be taken here because the masking below writes into `image` itself.
    if (keepPixels) result.pixels = packed_bgr_pixels(image);
    result.width = image.cols;
    result.height = image.rows;
    if (stream != nullptr) mask_outside_crop(frame, stream->typeData.video.crop, image);
    // A throw from building the dictionary or from the detection ends here. The markers are filled
    // in only after detectMarkers returns, so the result then has no markers but keeps its size
    // and any kept pixels.
    try {
        const cv::Ptr<cv::aruco::Dictionary> dictionary = custom_dictionary(params.dictionarySize, params.bits);
        const cv::Ptr<cv::aruco::DetectorParameters> parameters = cv::aruco::DetectorParameters::create();
        if (params.aprilTagRefinement) parameters->cornerRefinementMethod = cv::aruco::CORNER_REFINE_APRILTAG;
        std::vector<std::vector<cv::Point2f>> corners, rejected;
        std::vector<int> ids;
        cv::aruco::detectMarkers(image, dictionary, corners, ids, parameters, rejected);
        // `ids` and `corners` run in parallel, one entry per detection. An id found twice in the
        // picture gives two entries, and telling them apart is left to the caller.
        for (size_t i = 0; i < ids.size(); ++i) {
            DetectedMarker marker;
            marker.id = ids[i];
            for (const cv::Point2f& p : corners[i]) marker.corners.push_back(Vec2{p.x, p.y});
            result.markers.push_back(std::move(marker));
        }
    } catch (const cv::Exception& e) {
        MIRN_LOG_ERROR("Marker detection failed: %s", e.what());
    }
    return result;
}

}  // namespace Mirn
