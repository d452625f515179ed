// The loader and the writer of capture files; the record parsing is in capture_file_parse.cpp.

#include <fcntl.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "generated_settings/mirn_settings.h"
#include "processing/calibration/capture_file.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/path.h"
#include "utils/str.h"

namespace Mirn {

namespace {

// Ends each record rather than standing between two: the writer appends it after every set, and
// the loader ignores whatever follows the last one.
constexpr std::string_view kCaptureSplit = "#capturesplit#";
// Attempts at a free six-digit name before the export gives up.
constexpr int kNameAttempts = 64;

Config::CalibrationBoard to_board(const CaptureFileBoard& b) {
    Config::CalibrationBoard board;
    board.rows = b.rows;
    board.cols = b.cols;
    board.dictionary = b.dictionary;
    board.square_length = b.square_length;
    board.marker_fill_ratio = b.marker_fill_ratio;
    return board;
}

// The camera numbers of every frame record of every record, ascending, each once. Records that
// do not parse add none.
std::vector<int32_t> camera_numbers(const std::vector<std::vector<DownloadedVideoFrame>>& sets) {
    std::vector<int32_t> numbers;
    for (const auto& frames : sets) {
        for (const DownloadedVideoFrame& f : frames) numbers.push_back(f.stream_id);
    }
    // std::unique drops only neighbouring repeats, so the sort has to come first: 3, 1, 1, 2
    // becomes 1, 1, 2, 3 and then 1, 2, 3.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::string header_text(const Config::CalibrationBoard& board) {
    // snprintf cuts the text at the buffer size instead of running past it. %f keeps six decimals,
    // so a length of 0.0245 is written as 0.024500 and finer digits are lost.
    char text[256];
    std::snprintf(text, sizeof text,
                  "%d#capturedatasplit#%d#capturedatasplit#%d#capturedatasplit#%d#capturedatasplit#"
                  "%f#capturedatasplit#%f#capturedatasplit#",
                  kCaptureFileCurrentHeader, board.rows, board.cols, board.dictionary,
                  static_cast<double>(board.square_length), static_cast<double>(board.marker_fill_ratio));
    return text;
}

}  // namespace

// Fallback for sinks that do not override it. It only logs, and the loader is not told, so the
// capture sets are still added afterwards.
void CaptureSetSink::rebuildCameras(const std::vector<int32_t>&) {
    MIRN_LOG_ERROR("This calibration cannot rebuild its cameras from a capture file");
}

// Nothing is returned: failures show up only in the log. An unreadable file leaves the sink
// untouched, while a record that fails to parse costs just that one set.
void load_calibration_from_file(CaptureSetSink& calibration, const Config::PanoramaVideoSettings& settings,
                                std::string path, bool rebuildCameras) {
    // A bare file name has its images in the working folder.
    const std::string directory = path.find('/') == std::string::npos ? std::string(".") : path_directory(path);
    FileHandle file(open_file(path, "rb"));
    if (file.file == nullptr) {
        MIRN_LOG_ERROR("load_calibration_from_file: Failed to read file %s", path.c_str());
        return;
    }
    const std::vector<unsigned char> bytes = read_entire_file_from_file_handle(file.file);
    file.close();
    std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    // These views point into bytes, which therefore has to stay alive and unchanged until the last
    // record is parsed.
    std::vector<std::string_view> records;
    // Cuts one record off the front per pass. With markers after A and B, the text A, B, C gives
    // the records A and B, and C is dropped. An empty file gives no records, so no board is set
    // and no set is added.
    for (size_t at = rest.find(kCaptureSplit); at != std::string_view::npos; at = rest.find(kCaptureSplit)) {
        records.push_back(rest.substr(0, at));
        rest.remove_prefix(at + kCaptureSplit.size());
    }

    // Rebuilding needs every camera number before the first set arrives, so that path parses
    // everything first; the normal import keeps one record's frames in memory at a time.
    std::vector<std::vector<DownloadedVideoFrame>> parsedSets;
    // All three vectors grow together, so index i means the same record in each of them and in
    // records.
    std::vector<bool> parsedOk;
    std::vector<CaptureSetHeader> parsedHeaders;
    if (rebuildCameras) {
        for (std::string_view record : records) {
            parsedSets.emplace_back();
            parsedHeaders.emplace_back();
            parsedOk.push_back(parse_capture(parsedSets.back(), record, directory, parsedHeaders.back()));
        }
        calibration.rebuildCameras(camera_numbers(parsedSets));
    }

    for (size_t i = 0; i < records.size(); ++i) {
        std::vector<DownloadedVideoFrame> frames;
        CaptureSetHeader header;
        bool ok = false;
        if (rebuildCameras) {
            // Each index is visited once, so the frames can be moved out instead of copying the
            // images.
            frames = std::move(parsedSets[i]);
            header = parsedHeaders[i];
            ok = parsedOk[i];
        } else {
            ok = parse_capture(frames, records[i], directory, header);
        }
        if (!ok) {
            MIRN_LOG_ERROR("load_calibration_from_file: capture set %zu of %s skipped", i, path.c_str());
            continue;
        }
        // The board comes from the first record alone and is set before that record's frames are
        // added. The writer repeats the same header in front of every set.
        if (i == 0) {
            if (header.current) calibration.setBoard(to_board(header.board));
            else calibration.setBoardPreset(header.preset, header.square_length);
        }
        calibration.addCaptureSetAndWait(std::move(frames), settings);
    }
}

// Returns the path of the text file, or an empty string if no name could be claimed or the text
// could not be written.
std::string save_captures(const std::vector<CaptureFileImage>& images, const std::vector<int32_t>& captureSets,
                          const Config::CalibrationBoard& board, const std::string& folder) {
    // Claim a free name first: an earlier export in the same folder is never overwritten.
    std::string digits, textPath;
    int fd = -1;
    // Only a name that is already taken leads to another try. Any other error ends the loop at
    // once, since new digits would not cure a missing folder or denied access.
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        digits = random_digits();
        textPath = folder + "/saved_calibration_" + digits + ".mirndata";
        // O_EXCL makes the check and the creation one step, so two exports cannot claim the same
        // name. The empty file left behind holds the name until the text is written.
        fd = ::open(textPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        MIRN_LOG_ERROR("Failed to open file for writing at %s. Check write permissions and path.", textPath.c_str());
        return {};
    }
    ::close(fd);

    std::string text;
    // Runs on across all sets, so image names stay unique within the export. Frames that are left
    // out use up no number.
    int32_t n = 0;
    for (int32_t set : captureSets) {
        text += header_text(board);
        for (const CaptureFileImage& image : images) {
            if (image.capture_set != set) continue;
            // Sizes below 1 are ruled out before the casts, where a negative would turn into a
            // huge value. A 1920 x 1080 frame needs at least 6220800 bytes.
            if (image.width < 1 || image.height < 1 || image.pixels == nullptr ||
                image.size < size_t(image.width) * size_t(image.height) * 3) {
                MIRN_LOG_ERROR("Capture export: frame of camera %d (%d x %d, %zu bytes) left out", image.stream_id,
                               image.width, image.height, image.size);
                continue;
            }
            // The leading slash joins the name to the folder below. The record stores the name
            // without the folder, and the loader supplies the directory of the capture file when
            // parsing.
            const std::string name = "/saved_calibration_" + digits + "_image_" + std::to_string(n) + ".png";
            ++n;
            text += std::to_string(image.stream_id) + "#bgrframedatasplit#" + std::to_string(image.width) +
                    "#bgrframedatasplit#" + std::to_string(image.height) + "#bgrframedatasplit#" +
                    std::to_string(3 * image.width) + "#bgrframedatasplit#" + name + "#bgrframesplit#";
            const std::string imagePath = folder + name;
            // The last argument is the row length in bytes, 1920 for a width of 640, so rows must
            // be packed without padding.
            if (stbi_write_png(imagePath.c_str(), image.width, image.height, 3, image.pixels, 3 * image.width) == 0) {
                MIRN_LOG_ERROR("Capture export: could not write %s", imagePath.c_str());
            }
        }
        // Added even when no image matched, so the file holds one record per entry of captureSets.
        text += kCaptureSplit;
    }
    if (!write_text_file(textPath.c_str(), text)) return {};
    return textPath;
}

}  // namespace Mirn
