#pragma once
// Calibration capture files: the capture sets of a rig calibration kept on disk, so a calibration
// that went wrong can be examined again later or on another station. One export is a text file
// "saved_calibration_" + six digits + ".mirndata" and one PNG per stored frame beside it, named
// "saved_calibration_" + the same digits + "_image_" + n + ".png" (n counts the frames of the
// whole export from 0).
//
// The text has no line breaks: capture-set records, each ended by "#capturesplit#". A record is a
// header, each field ended by "#capturedatasplit#" (987654, rows, cols, dictionary, square length
// and fill ratio with "%f"; or, in the legacy form that is only read, a board preset index and a
// square length), then frame records: stream id, width, height and stride (3 x width), each ended
// by "#bgrframedatasplit#", then the image name ("/" + file name) and "#bgrframesplit#".
//
// Files come from outside: sizes are checked (1..16384, stride 3 x width) before anything is
// allocated, image names must be plain names in the file's folder, and a record with a bad number,
// a missing separator or a legacy preset outside 0-3 is refused whole with an Error line. A missing
// or mis-sized image keeps its frame with black pixels, as the calibration expects.
//
// Threads: the caller's (the calibration panel's, on the render thread); the loader blocks on each
// capture set's detection through the sink. The PNG decoder's vertical flip is set per thread
// right before each decode, never process-wide.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "processing/calibration/downloaded_video_frame.h"

namespace Mirn {

namespace Config {
struct CalibrationBoard;
struct PanoramaVideoSettings;
}  // namespace Config

// The five values of a marker board, as a capture file's current header holds them (the fields of
// Config::CalibrationBoard in its order).
struct CaptureFileBoard {
    int32_t rows = 0;
    int32_t cols = 0;
    int32_t dictionary = 0;
    float square_length = 0.0f;
    float marker_fill_ratio = 0.0f;
};

// What the loader needs of the rig calibration: the board of the first record and one capture set
// per record. Implemented by the rig calibration; tests use a double.
class CaptureSetSink {
public:
    virtual ~CaptureSetSink() = default;
    // The board of a current-form header.
    virtual void setBoard(const Config::CalibrationBoard& board) = 0;
    // A legacy header: board preset `preset` (0-3, checked by the loader) with its square length
    // replaced.
    virtual void setBoardPreset(int32_t preset, float squareLength) = 0;
    // Adds the frames as one capture set and waits for its detection; the loader ignores the result.
    virtual bool addCaptureSetAndWait(std::vector<DownloadedVideoFrame> frames,
                                      const Config::PanoramaVideoSettings& settings) = 0;
    // Only when the loader is asked to rebuild cameras: one view and stream per camera number of the
    // file (ascending), before any capture set is added. The default refuses with an Error line.
    virtual void rebuildCameras(const std::vector<int32_t>& cameraNumbers);
};

inline constexpr int32_t kCaptureFileCurrentHeader = 987654;
inline constexpr int32_t kCaptureFileMaxSide = 16384;
inline constexpr int32_t kCaptureFileBoardPresets = 4;

// One record's header: either the current form (board, current set) or the legacy form.
struct CaptureSetHeader {
    bool current = false;
    CaptureFileBoard board;
    int32_t preset = 0;
    float square_length = 0.0f;
};

// Parses one capture-set record (without its "#capturesplit#"): the header, then the frames
// (cleared first; images read from `directory`). False, logged, when the record is refused.
bool parse_capture(std::vector<DownloadedVideoFrame>& frames, std::string_view record, const std::string& directory,
                   CaptureSetHeader& header);
// Parses one frame record (without its "#bgrframesplit#"): an RGB frame (format 3) of stride x
// height bytes, the image's pixels or black. Empty, logged, when the record is refused.
std::optional<DownloadedVideoFrame> parse_bgr_frame(std::string_view record, const std::string& directory);

// Reads a capture file and hands every record to the sink as a capture set, the first record's
// header setting the board. A file that cannot be read is logged and adds nothing.
void load_calibration_from_file(CaptureSetSink& calibration, const Config::PanoramaVideoSettings& settings,
                                std::string path, bool rebuildCameras = false);

// One frame to export: tightly packed 3-byte pixels of width x height, from capture set
// `capture_set`.
struct CaptureFileImage {
    int32_t stream_id = -1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t capture_set = 0;
    const uint8_t* pixels = nullptr;
    size_t size = 0;  // bytes at pixels
};

// Writes the capture sets (in the given order, each with its frames in the given order) into a
// new capture file in `folder` (no trailing '/'), every header with `board`. The file is created
// exclusively, drawing new digits while the name is taken. Returns the text file's path, or ""
// when it could not be created or written (logged).
std::string save_captures(const std::vector<CaptureFileImage>& images, const std::vector<int32_t>& captureSets,
                          const Config::CalibrationBoard& board, const std::string& folder);

}  // namespace Mirn
