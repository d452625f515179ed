// The reading half of the capture files: one record and one frame record at a time. Kept apart
// from the loader and writer so the fuzz target compiles it with nothing but the log and stb.

#include <stb_image.h>
#include <sys/stat.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "processing/calibration/capture_file.h"
#include "utils/log.h"

namespace Mirn {

namespace {

constexpr std::string_view kDataSplit = "#capturedatasplit#";
constexpr std::string_view kFrameSplit = "#bgrframesplit#";
constexpr std::string_view kFrameDataSplit = "#bgrframedatasplit#";
// All frames of one record together; far above a real rig's capture set, and it keeps a hostile
// file from making the reader zero gigabytes.
constexpr uint64_t kMaxRecordBytes = uint64_t{1} << 30;

// The text before the next `separator`, removed from `rest` with the separator; empty when there
// is no separator.
std::optional<std::string_view> take_field(std::string_view& rest, std::string_view separator) {
    const size_t at = rest.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view field = rest.substr(0, at);
    rest.remove_prefix(at + separator.size());
    return field;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Leading blanks and one '+' skipped (as the C conversions do); what follows the number is ignored.
std::string_view number_start(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i < text.size() && text[i] == '+' && (i + 1 == text.size() || text[i + 1] != '-')) ++i;
    return text.substr(i);
}

std::optional<int32_t> parse_int(std::string_view text) {
    const std::string_view s = number_start(text);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    if (error != std::errc() || end == s.data()) return std::nullopt;
    return value;
}

std::optional<float> parse_real(std::string_view text) {
    const std::string_view s = number_start(text);
    float value = 0.0f;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (error != std::errc() || end == s.data() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// "/name" or "name", with no further separator and not a reference to a folder.
bool plain_image_name(std::string_view name) {
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0') return false;
    }
    return true;
}

bool regular_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string shown(std::string_view text) {
    constexpr size_t kShown = 64;
    std::string s(text.substr(0, kShown));
    for (char& c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    }
    return s;
}

// Fills `frame` (sizes already checked) from the PNG at `path`, or leaves it black (logged).
void load_pixels(DownloadedVideoFrame& frame, const std::string& path) {
    if (!regular_file(path)) {
        MIRN_LOG_ERROR("File not found \"%s\"", path.c_str());
        return;
    }
    // The header first, so an image of another size is never decoded.
    int width = 0, height = 0, channels = 0;
    if (stbi_info(path.c_str(), &width, &height, &channels) == 0) width = height = 0;
    uint8_t* pixels = nullptr;
    if (width == frame.width && height == frame.height) {
        stbi_set_flip_vertically_on_load_thread(0);
        pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
        if (pixels == nullptr) width = height = 0;
    }
    if (pixels == nullptr || width != frame.width || height != frame.height) {
        MIRN_LOG_ERROR("File \"%s\": %dx%d != %dx%d", path.c_str(), width, height, frame.width, frame.height);
        if (pixels != nullptr) stbi_image_free(pixels);
        return;
    }
    std::memcpy(frame.data.data(), pixels, frame.data.size());
    stbi_image_free(pixels);
}

}  // namespace

namespace {

// The four numbers and the image path of a frame record, checked; no pixels yet.
bool frame_fields(std::string_view record, const std::string& directory, DownloadedVideoFrame& frame,
                  std::string& path) {
    int32_t fields[4] = {};
    static const char* const kNames[4] = {"stream id", "width", "height", "stride"};
    for (int i = 0; i < 4; ++i) {
        const std::optional<std::string_view> field = take_field(record, kFrameDataSplit);
        if (!field) {
            MIRN_LOG_ERROR("Capture file: frame record without its %s", kNames[i]);
            return false;
        }
        const std::optional<int32_t> value = parse_int(*field);
        if (!value) {
            MIRN_LOG_ERROR("Capture file: frame %s \"%s\" is not a number", kNames[i], shown(*field).c_str());
            return false;
        }
        fields[i] = *value;
    }
    frame = DownloadedVideoFrame{};
    frame.format = 3;
    frame.stream_id = fields[0];
    frame.width = fields[1];
    frame.height = fields[2];
    frame.stride = fields[3];
    if (frame.width < 1 || frame.width > kCaptureFileMaxSide || frame.height < 1 ||
        frame.height > kCaptureFileMaxSide || frame.stride != 3 * frame.width) {
        MIRN_LOG_ERROR("Capture file: frame of %d x %d pixels with stride %d refused", frame.width, frame.height,
                       frame.stride);
        return false;
    }
    if (!plain_image_name(record)) {
        MIRN_LOG_ERROR("Capture file: image name \"%s\" is not a file name in the capture's folder",
                       shown(record).c_str());
        return false;
    }
    path = directory + "/" + std::string(record);
    return true;
}

void fill_frame(DownloadedVideoFrame& frame, const std::string& path) {
    frame.data.assign(size_t(frame.stride) * size_t(frame.height), 0);
    load_pixels(frame, path);
}

}  // namespace

std::optional<DownloadedVideoFrame> parse_bgr_frame(std::string_view record, const std::string& directory) {
    DownloadedVideoFrame frame;
    std::string path;
    if (!frame_fields(record, directory, frame, path)) return std::nullopt;
    fill_frame(frame, path);
    return frame;
}

bool parse_capture(std::vector<DownloadedVideoFrame>& frames, std::string_view record, const std::string& directory,
                   CaptureSetHeader& header) {
    frames.clear();
    CaptureSetHeader read;
    const auto int_field = [&](const char* name, int32_t& out) {
        const std::optional<std::string_view> field = take_field(record, kDataSplit);
        const std::optional<int32_t> value = field ? parse_int(*field) : std::nullopt;
        if (!value) MIRN_LOG_ERROR("Capture file: capture set header without a valid %s", name);
        else out = *value;
        return value.has_value();
    };
    const auto real_field = [&](const char* name, float& out) {
        const std::optional<std::string_view> field = take_field(record, kDataSplit);
        const std::optional<float> value = field ? parse_real(*field) : std::nullopt;
        if (!value) MIRN_LOG_ERROR("Capture file: capture set header without a valid %s", name);
        else out = *value;
        return value.has_value();
    };
    int32_t first = 0;
    if (!int_field("form marker", first)) return false;
    if (first == kCaptureFileCurrentHeader) {
        read.current = true;
        if (!int_field("rows", read.board.rows) || !int_field("cols", read.board.cols) ||
            !int_field("dictionary", read.board.dictionary) ||
            !real_field("square length", read.board.square_length) ||
            !real_field("marker fill ratio", read.board.marker_fill_ratio)) {
            return false;
        }
    } else {
        read.preset = first;
        if (first < 0 || first >= kCaptureFileBoardPresets) {
            MIRN_LOG_ERROR("Capture file: board preset %d does not exist", first);
            return false;
        }
        if (!real_field("square length", read.square_length)) return false;
    }
    // Every frame record is checked, and the record's total, before any pixels are made.
    uint64_t bytes = 0;
    std::vector<DownloadedVideoFrame> parsed;
    std::vector<std::string> paths;
    while (const std::optional<std::string_view> frameRecord = take_field(record, kFrameSplit)) {
        DownloadedVideoFrame frame;
        std::string path;
        if (!frame_fields(*frameRecord, directory, frame, path)) return false;
        bytes += uint64_t(frame.stride) * uint64_t(frame.height);
        if (bytes > kMaxRecordBytes) {
            MIRN_LOG_ERROR("Capture file: capture set of more than %llu bytes refused",
                           static_cast<unsigned long long>(kMaxRecordBytes));
            return false;
        }
        parsed.push_back(std::move(frame));
        paths.push_back(std::move(path));
    }
    for (size_t i = 0; i < parsed.size(); ++i) fill_frame(parsed[i], paths[i]);
    frames = std::move(parsed);
    header = read;
    return true;
}

}  // namespace Mirn
