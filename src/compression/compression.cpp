/*
 * Packs the part of a packet behind its header into one LZ4 block, and unpacks it again. Both
 * directions work in a temporary buffer and write the caller's vector through store() only after
 * LZ4 has succeeded, which is why a failed decompression leaves the output as it was. Wrong
 * arguments end in the checks, while a malformed block goes through fail(), whose -1 decompress()
 * passes on.
 */
#include "compression/compression.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <limits>
#include <vector>

#include "mirn_rs_utils/check.h"
#include "utils/log.h"
#include "utils/str.h"

namespace mirn_rs::compression {

namespace {

// LZ4 emits at least one byte per 255 bytes of output plus a few bytes of overhead, so a
// block of b bytes never decodes to more than this.
uint64_t max_decoded_size(uint64_t blockSize) { return blockSize * 255 + 64; }

// Neither source may overlap the output's storage, because both parts are copied with memcpy.
void store(PodVec<uint8_t>* out, int64_t size, const uint8_t* header, int32_t headerSize, const uint8_t* rest,
           int64_t restSize) {
    const int64_t new_size = size;
    // The size arrives as 64 bits so that the sum of header, length field and block is checked
    // before it is narrowed to int32_t.
    MIRN_RS_CHECK(new_size >= 0 && new_size <= std::numeric_limits<int32_t>::max());
    const int32_t total = static_cast<int32_t>(new_size);
    if (out->capacity < total) pod_vec_grow(out, total - out->len, 1);
    out->len = total;
    if (headerSize > 0) std::memcpy(out->data, header, static_cast<size_t>(headerSize));
    if (restSize > 0) std::memcpy(out->data + headerSize, rest, static_cast<size_t>(restSize));
}

int32_t fail(const char* description) {
    MIRN_LOG_ERROR("ComChannels Decompression Error: %s", description);
    return -1;
}

}  // namespace

void compress(const uint8_t* data, int32_t data_size, int32_t header_size, PodVec<uint8_t>* compressed_data) {
    MIRN_RS_NOT_NULL(compressed_data);
    MIRN_RS_NOT_NULL(data);
    MIRN_RS_CHECK(data_size >= 0);
    MIRN_RS_CHECK(header_size >= 0 && header_size <= data_size);
    const int32_t n = data_size - header_size;
    const int32_t bound = LZ4_compressBound(n);
    // LZ4_compressBound gives 0 for a size above LZ4's input limit, so an oversized payload stops
    // here; an empty payload still has a positive bound.
    MIRN_RS_CHECK(bound > 0);
    std::vector<uint8_t> work(4 + static_cast<size_t>(bound));
    const uint32_t length = static_cast<uint32_t>(n);
    // Shifting writes the low byte first on any host: a length of 300 becomes 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) work[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    const int block = LZ4_compress_default(reinterpret_cast<const char*>(data + header_size),
                                           reinterpret_cast<char*>(work.data() + 4), n, bound);
    MIRN_RS_CHECK(block > 0);
    store(compressed_data, int64_t{header_size} + 4 + block, data, header_size, work.data(), 4 + int64_t{block});
}

int32_t decompress(const uint8_t* data, int32_t data_size, int32_t header_size, PodVec<uint8_t>* decompressed_data) {
    MIRN_RS_NOT_NULL(decompressed_data);
    MIRN_RS_NOT_NULL(data);
    MIRN_RS_CHECK(data_size >= 0);
    MIRN_RS_CHECK(header_size >= 0 && header_size <= data_size);
    const int32_t after_header = data_size - header_size;
    // The length field takes four bytes and even an empty payload compresses to a one-byte block,
    // so a valid form has at least five bytes here.
    if (after_header <= 4) return fail("the block ends early");
    const uint8_t* field = data + header_size;
    const uint32_t announced = uint32_t{field[0]} | uint32_t{field[1]} << 8 | uint32_t{field[2]} << 16 |
                               uint32_t{field[3]} << 24;
    const int32_t block = after_header - 4;
    // Never more than the block can decode to, nor more than a result length can hold.
    const uint64_t room = std::min({uint64_t{announced}, max_decoded_size(static_cast<uint64_t>(block)),
                                    static_cast<uint64_t>(std::numeric_limits<int32_t>::max() - header_size)});
    // A 10-byte block gets at most 10 * 255 + 64 = 2614 bytes, however large the announced length
    // is.
    std::vector<uint8_t> decoded(static_cast<size_t>(room));
    const int result = LZ4_decompress_safe(reinterpret_cast<const char*>(field + 4),
                                           reinterpret_cast<char*>(decoded.data()), block, static_cast<int>(room));
    if (result < 0) {
        // LZ4 reports an error at input position p as -p - 1, so the last argument recovers p: a
        // result of -8 means byte 7.
        const std::string description = Mirn::format_string(
            "the block is malformed or needs more than the announced %u bytes (error at input byte %d)", announced,
            -result - 1);
        return fail(description.c_str());
    }
    store(decompressed_data, int64_t{header_size} + result, data, header_size, decoded.data(), result);
    return 0;
}

}  // namespace mirn_rs::compression
