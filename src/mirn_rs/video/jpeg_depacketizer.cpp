/*
 * Rebuilds JPEG files from RTP fragments that carry entropy-coded scan data without the JPEG
 * headers. Each packet is checked and appended to the image in progress, provided it continues
 * exactly where the last one ended; a packet at offset 0 begins a new image and fixes its size,
 * type and tables. The marker bit closes the image, and the file headers are then written from the
 * remembered fields around the collected scan. Quantisation tables come either from scaling the
 * standard ones or from the stream itself, where they are cached per Q for later images. A fault
 * in one fragment abandons the image until the next fragment at offset 0.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "mirn_rs/video/depacketizer.h"

namespace mirn_rs::video::rtp {

namespace {

// The example tables of the JPEG standard (Annex K), quantisers in zigzag order.
constexpr uint8_t kLumaQuantizer[64] = {
    16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40, 26, 24, 22, 22, 24, 49,
    35, 37, 29, 40, 58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56,
    80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
constexpr uint8_t kChromaQuantizer[64] = {
    17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// A bits table gives the number of Huffman codes of each length from 1 to 16. Its sum must equal
// the size of the values table sent with it, here 1 + 5 + 6 = 12, because a decoder uses that sum
// to find the end of the values.
constexpr uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Two quantisation tables (luma, chroma), each 64 entries of 8 or 16 bits.
struct Tables {
    // Meaningful for cache entries: false until a stream has sent tables for that Q.
    bool valid = false;
    uint8_t precision = 0;  // bit 0: luma table of 16 bits, bit 1: chroma
    // Luma first, chroma straight after it. The chroma table starts at 64 or 128, depending on bit
    // 0 of the precision.
    std::vector<uint8_t> bytes;
};

// The standard tables scaled by Q 1..99 (the IJG quality scale).
Tables scaled_tables(int q) {
    const int scale = q < 50 ? 5000 / q : 200 - q * 2;
    Tables t;
    t.valid = true;
    t.bytes.resize(128);
    for (int i = 0; i < 64; ++i) {
        // Adding 50 rounds to nearest. The clamp keeps entries usable as 8-bit divisors: at q 99
        // the scale is 2 and 16 yields (32 + 50) / 100 = 0, raised to 1; at q 1 it is 5000 and 16
        // yields 800, cut to 255.
        t.bytes[i] = static_cast<uint8_t>(std::clamp((kLumaQuantizer[i] * scale + 50) / 100, 1, 255));
        t.bytes[64 + i] = static_cast<uint8_t>(std::clamp((kChromaQuantizer[i] * scale + 50) / 100, 1, 255));
    }
    return t;
}

// Big-endian, as JPEG segments require. Bits above the low 16 are dropped, so callers must pass
// values below 65536.
void put16(std::vector<uint8_t>& out, size_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Writes one DHT segment. The high digit of classAndId is 0 for DC and 1 for AC, the low digit is
// the table id that the scan header refers to.
void put_huffman(std::vector<uint8_t>& out, uint8_t classAndId, const uint8_t* bits, const uint8_t* values,
                 size_t count) {
    out.insert(out.end(), {0xFF, 0xC4});
    // A segment length counts its own two bytes but not the marker: 31 for the 12 DC values, 181
    // for the 162 AC values.
    put16(out, 2 + 1 + 16 + count);
    out.push_back(classAndId);
    out.insert(out.end(), bits, bits + 16);
    out.insert(out.end(), values, values + count);
}

class JpegDepacketizer final : public Depacketizer {
public:
    bool push(const RtpPacket& packet, std::string& error) override {
        // Fragments of one image share a timestamp, so a new one means the end of the previous
        // image was lost and its partial scan must not be continued.
        if (packet.timestamp != timestamp_) active_ = false;
        timestamp_ = packet.timestamp;
        const bool ok = unpack(packet, error);
        // Once a fragment is rejected the rest of the image cannot be joined up. Later fragments
        // fail in unpack until one arrives at offset 0.
        if (!ok) active_ = false;
        // The marker flags the last fragment. Without an active image there is nothing whole to
        // hand over, so it is ignored.
        if (packet.marker && active_) {
            complete(image());
            active_ = false;
        }
        return ok;
    }

private:
    // Validates one payload and adds its scan bytes to the image. `at` moves past each header as
    // it is read, and every step checks the size first, so it never exceeds the payload when the
    // rest is copied.
    bool unpack(const RtpPacket& packet, std::string& error) {
        const uint8_t* p = packet.payload;
        const size_t size = packet.payloadSize;
        if (size < 8) {
            error = "JPEG header of " + std::to_string(size) + " bytes";
            return false;
        }
        // The offset is a 24-bit count of scan bytes that come before this fragment.
        const size_t offset = size_t{p[1]} << 16 | size_t{p[2]} << 8 | p[3];
        const uint8_t type = p[4];
        const uint8_t q = p[5];
        // Sizes travel in units of 8 pixels, so 80 means 640 and the largest side is 255 * 8 =
        // 2040.
        const uint32_t width = p[6] * 8u;
        const uint32_t height = p[7] * 8u;
        // This leaves types 0, 1, 64 and 65. The low bit picks the chroma sampling; 64 and up
        // announce a restart header.
        if ((type & 0x3F) > 1 || type >= 128) {
            error = "reserved JPEG type " + std::to_string(type);
            return false;
        }
        if (q == 0 || (q >= 100 && q < 128)) {
            error = "reserved JPEG Q " + std::to_string(q);
            return false;
        }
        if (width == 0 || height == 0) {
            error = "JPEG of zero size";
            return false;
        }
        size_t at = 8;
        uint16_t restartInterval = 0;
        if (type >= 64) {
            if (size < at + 4) {
                error = "restart marker header runs past the packet";
                return false;
            }
            // Only the interval is kept; the other two bytes of this header are skipped. Later
            // fragments carry the header too and must step over it, though the value of the first
            // one is used.
            restartInterval = static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
            at += 4;
        }
        if (offset == 0) {
            // Filled as a local so that a bad table header returns before the fields of the image
            // are touched.
            Tables tables;
            if (q >= 128) {
                if (!inband_tables(p, size, at, q, tables, error)) return false;
            } else {
                tables = scaled_tables(q);
            }
            active_ = true;
            type_ = type & 1;
            width_ = width;
            height_ = height;
            restartInterval_ = restartInterval;
            tables_ = std::move(tables);
            scan_.clear();
        } else if (!active_ || offset != scan_.size() || width != width_ || height != height_) {
            error = "JPEG fragment at offset " + std::to_string(offset) + " without the data before it";
            return false;
        }
        scan_.insert(scan_.end(), p + at, p + size);
        if (scan_.size() > kMaxFrameBytes) {
            error = "JPEG image over 16 MiB dropped";
            return false;
        }
        return true;
    }

    // The quantisation table header of the first packet; a length of 0 reuses the tables that
    // an earlier image of the same Q carried.
    bool inband_tables(const uint8_t* p, size_t size, size_t& at, uint8_t q, Tables& tables, std::string& error) {
        if (size < at + 4) {
            error = "quantization table header runs past the packet";
            return false;
        }
        const uint8_t precision = p[at + 1];
        const size_t length = size_t{p[at + 2]} << 8 | p[at + 3];
        at += 4;
        Tables& cached = cache_[q - 128];
        if (length == 0) {
            if (!cached.valid) {
                error = "no quantization tables for Q " + std::to_string(q);
                return false;
            }
            tables = cached;
            return true;
        }
        // Encoders that quantise chroma like luma (FFmpeg's) send one table for both.
        const size_t luma = (precision & 1) ? 128 : 64;
        const size_t both = luma + ((precision & 2) ? 128 : 64);
        if (length < luma || size < at + length) {
            error = "short quantization tables";
            return false;
        }
        tables.valid = true;
        if (length >= both) {
            tables.precision = precision & 3;
            tables.bytes.assign(p + at, p + at + both);
        } else {
            // The single table serves as chroma too, so its width must apply to both: precision 1
            // becomes 3, and 0 stays 0. For example, 64 bytes at precision 0 are stored twice to
            // give the usual 128.
            tables.precision = static_cast<uint8_t>((precision & 1) * 3);
            tables.bytes.assign(p + at, p + at + luma);
            tables.bytes.insert(tables.bytes.end(), p + at, p + at + luma);
        }
        // Advances by the announced length, not by what was used, so surplus table bytes do not
        // end up in the scan.
        at += length;
        cached = tables;
        return true;
    }

    // Writes the segments in file order: start, quantisers, restart interval, frame header,
    // Huffman tables, scan header, data, end. Needs tables_ to hold both tables at the widths its
    // precision states, which both table sources ensure.
    std::vector<uint8_t> image() const {
        std::vector<uint8_t> out;
        // With 8-bit tables the additions come to at most 613 bytes; with two 16-bit tables they
        // can reach 741, and the vector may then grow once more.
        out.reserve(scan_.size() + 700);
        out.insert(out.end(), {0xFF, 0xD8});
        size_t tableAt = 0;
        for (uint8_t id = 0; id < 2; ++id) {
            const bool wide = (tables_.precision >> id) & 1;
            const size_t bytes = wide ? 128 : 64;
            out.insert(out.end(), {0xFF, 0xDB});
            put16(out, 2 + 1 + bytes);
            out.push_back(static_cast<uint8_t>((wide ? 0x10 : 0) | id));
            out.insert(out.end(), tables_.bytes.begin() + static_cast<ptrdiff_t>(tableAt),
                       tables_.bytes.begin() + static_cast<ptrdiff_t>(tableAt + bytes));
            tableAt += bytes;
        }
        if (restartInterval_ != 0) {
            out.insert(out.end(), {0xFF, 0xDD, 0x00, 0x04});
            put16(out, restartInterval_);
        }
        // Length 17 covers 8 fixed bytes and 3 for each of three components; the last 8 is the
        // sample depth. Height comes before width.
        out.insert(out.end(), {0xFF, 0xC0, 0x00, 17, 8});
        put16(out, height_);
        put16(out, width_);
        // Type 0: chroma halved horizontally (4:2:2); type 1: both ways (4:2:0).
        out.insert(out.end(), {3, 1, static_cast<uint8_t>(type_ == 0 ? 0x21 : 0x22), 0, 2, 0x11, 1, 3, 0x11, 1});
        put_huffman(out, 0x00, kDcLumaBits, kDcValues, sizeof kDcValues);
        put_huffman(out, 0x10, kAcLumaBits, kAcLumaValues, sizeof kAcLumaValues);
        put_huffman(out, 0x01, kDcChromaBits, kDcValues, sizeof kDcValues);
        put_huffman(out, 0x11, kAcChromaBits, kAcChromaValues, sizeof kAcChromaValues);
        // Component 1 uses the Huffman tables with id 0 and components 2 and 3 those with id 1,
        // matching the ids written above. 0 to 63 is the full coefficient range of a baseline
        // scan.
        out.insert(out.end(), {0xFF, 0xDA, 0x00, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
        out.insert(out.end(), scan_.begin(), scan_.end());
        // Some streams include the end marker in their data, so it is added only when absent. The
        // size test comes first because size() - 2 would wrap around on a shorter scan.
        if (scan_.size() < 2 || scan_[scan_.size() - 2] != 0xFF || scan_.back() != 0xD9) {
            out.insert(out.end(), {0xFF, 0xD9});
        }
        return out;
    }

    uint32_t timestamp_ = 0;
    bool active_ = false;
    uint8_t type_ = 0;
    uint32_t width_ = 0, height_ = 0;
    uint16_t restartInterval_ = 0;
    Tables tables_;
    // Its size doubles as the offset expected of the next fragment.
    std::vector<uint8_t> scan_;
    // Indexed by Q - 128. It outlives single images, so a stream may send its tables once and
    // refer to them afterwards.
    std::array<Tables, 128> cache_;
};

}  // namespace

std::unique_ptr<Depacketizer> make_jpeg_depacketizer() { return std::make_unique<JpegDepacketizer>(); }

}  // namespace mirn_rs::video::rtp
