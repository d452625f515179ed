#pragma once
// The stream file of a raw recording (.traw): a 16-byte file header, timed records, and a footer
// that indexes the records by time. Every reader and writer of stream files (the raw recorder,
// the raw-recording playback, the remote streamer's and the plug-in host's players) uses these
// records, so their sizes and offsets are fixed here and checked at compile time.
//
// All integers are little-endian with no padding between fields. The structs below are the
// on-disk bytes themselves (packed, and this code only builds for little-endian hosts).
//
//   file     : RawFileHeader, record*, footer
//   record   : RawRecordHeader, payload[payloadSize], RawMetadataMarker{0xBACCDEEF, M},
//              metadata[M], RawMetadataMarker{0xBACCBEEF, M}        -> 64 + P + M bytes
//   footer   : RawFooterMarker{0xABCDFEED, 0}, RawIndexEntry[N], RawFooterMarker{0xDCBAFEED, N}
//
// Pure declarations and constant functions: any thread.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace Mirn {

static_assert(std::endian::native == std::endian::little,
              "stream files are little-endian and written from these structs as they lie in memory");

inline constexpr uint32_t kRawFileMagic = 0xFEEDFEEDu;
inline constexpr uint32_t kRawRecordMagic = 0xAAAAFEEDu;
inline constexpr uint32_t kRawMetadataBeginMagic = 0xBACCDEEFu;
inline constexpr uint32_t kRawMetadataEndMagic = 0xBACCBEEFu;
inline constexpr uint32_t kRawFooterBeginMagic = 0xABCDFEEDu;
inline constexpr uint32_t kRawFooterEndMagic = 0xDCBAFEEDu;

#pragma pack(push, 1)

// At file offset 0. The anchor is the wall-clock time at which the recording started; record
// times count from it. There is no version field: the magic is all a reader checks.
struct RawFileHeader {
    uint32_t magic = kRawFileMagic;
    uint32_t anchorNanoseconds = 0;  // 0 ... 999,999,999
    int64_t anchorSeconds = 0;       // since the Unix epoch
};

struct RawRecordHeader {
    uint32_t magic = kRawRecordMagic;
    int32_t streamId = 0;
    uint32_t reserved = 0;        // flags (kRawRecordRepeat); a reader that knows none ignores them
    int32_t width = 0;            // pixels for raw frames, 0 for every other kind
    int32_t height = 0;
    int32_t kind = 0;             // RawRecordKind, or a VideoCaptureFormat value 0 ... 15
    int64_t sourceTimestamp = 0;  // the producer's own time stamp (0 for coded frames)
    int64_t recordTime = 0;       // ns since the recording's start: the playback time axis
    int64_t payloadSize = 0;      // bytes that follow this header
};

// Before and after the metadata bytes: magic and the metadata's length (twice, so a reader
// walking the records can check the block it skipped).
struct RawMetadataMarker {
    uint32_t magic = 0;
    uint32_t size = 0;
};

struct RawIndexEntry {
    int64_t offset = 0;  // file offset of a record's magic
    int64_t time = 0;    // that record's recordTime
    bool operator==(const RawIndexEntry&) const = default;
};

// Opens the footer with {0xABCDFEED, 0} and closes it with {0xDCBAFEED, N}: the closing marker
// is always the last 8 bytes of a finished file.
struct RawFooterMarker {
    uint32_t magic = 0;
    int32_t count = 0;
};

#pragma pack(pop)

// RawRecordHeader::reserved, bit 0: the payload repeats the previous record of its kind, no new
// sample came since. A remote streamer records its latest statistics every station frame; this
// mark keeps a silent link visible in the recording (the playback passes such records over).
// Every other bit is written 0. Files from before the mark hold 0 there and read as before.
inline constexpr uint32_t kRawRecordRepeat = 1u;

static_assert(sizeof(RawFileHeader) == 16);
static_assert(offsetof(RawFileHeader, anchorNanoseconds) == 4 && offsetof(RawFileHeader, anchorSeconds) == 8);
static_assert(sizeof(RawRecordHeader) == 48);
static_assert(offsetof(RawRecordHeader, streamId) == 4 && offsetof(RawRecordHeader, reserved) == 8 &&
              offsetof(RawRecordHeader, width) == 12 && offsetof(RawRecordHeader, height) == 16 &&
              offsetof(RawRecordHeader, kind) == 20 && offsetof(RawRecordHeader, sourceTimestamp) == 24 &&
              offsetof(RawRecordHeader, recordTime) == 32 && offsetof(RawRecordHeader, payloadSize) == 40);
static_assert(sizeof(RawMetadataMarker) == 8 && offsetof(RawMetadataMarker, size) == 4);
static_assert(sizeof(RawIndexEntry) == 16 && offsetof(RawIndexEntry, time) == 8);
static_assert(sizeof(RawFooterMarker) == 8 && offsetof(RawFooterMarker, count) == 4);

inline constexpr int64_t kRawFileHeaderSize = sizeof(RawFileHeader);
inline constexpr int64_t kRawRecordHeaderSize = sizeof(RawRecordHeader);
// Header plus the two metadata markers: a record takes this plus its payload and metadata.
inline constexpr int64_t kRawRecordOverhead = sizeof(RawRecordHeader) + 2 * sizeof(RawMetadataMarker);
static_assert(kRawRecordOverhead == 64);

constexpr int64_t raw_record_size(int64_t payloadSize, int64_t metadataSize) {
    return kRawRecordOverhead + payloadSize + metadataSize;
}

// Record kinds besides the pixel formats 0 ... 15 (Mirn::VideoCaptureFormat). Plug-in data uses
// the CRC-32 of the plug-in's type id as its kind, so any other i32 may occur in a plug-in file.
enum class RawRecordKind : int32_t {
    h264 = -4601,
    h265 = -4602,
    mjpeg = -4603,
    streamer_statistics = -4701,  // between the coded frames of a remote streamer's video file
    audio = -4702,
    extended_frame_stats = -4703,
};

// Coded kinds and the hardware-decoder codec numbers (0 H.264, 1 H.265, 2 MJPEG) map one to one.
constexpr bool raw_kind_is_coded(int32_t kind) {
    return kind == int32_t(RawRecordKind::h264) || kind == int32_t(RawRecordKind::h265) ||
           kind == int32_t(RawRecordKind::mjpeg);
}
constexpr int32_t raw_kind_codec(int32_t codedKind) { return int32_t(RawRecordKind::h264) - codedKind; }
constexpr int32_t raw_codec_kind(int32_t codec) { return int32_t(RawRecordKind::h264) - codec; }
static_assert(raw_codec_kind(2) == int32_t(RawRecordKind::mjpeg) && raw_kind_codec(-4602) == 1);

// The pixel formats a recording holds: rgb, bgr, yuv, yuyv, uyvy, raw, mono16, raw16, mono8 and
// uyyvyy (their payload layouts are fixed; nv12, raw10 and the four-byte formats are not recorded).
constexpr bool raw_kind_is_recorded_format(int32_t kind) {
    return (kind >= 0 && kind <= 9 && kind != 3) || kind == 15;
}

}  // namespace Mirn
