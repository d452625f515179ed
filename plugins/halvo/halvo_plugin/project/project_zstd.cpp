#include <zstd.h>

#include <memory>
#include <optional>
#include <string>

#include "plugins/halvo/halvo_plugin/project/project.h"

namespace Mirn::halvo_plugin {
namespace {

struct CStreamFree {
    void operator()(ZSTD_CStream* s) const { ZSTD_freeCStream(s); }
};
struct DStreamFree {
    void operator()(ZSTD_DStream* s) const { ZSTD_freeDStream(s); }
};

bool zstd_failed(size_t code, std::string* error) {
    if (!ZSTD_isError(code)) return false;
    if (error != nullptr) *error = ZSTD_getErrorName(code);
    return true;
}

}  // namespace

bool compress_project(std::string_view bytes, int level, std::string& out, std::string* error) {
    std::unique_ptr<ZSTD_CStream, CStreamFree> stream(ZSTD_createCStream());
    if (!stream) return error != nullptr && (*error = "cannot create the compressor", false);
    if (zstd_failed(ZSTD_initCStream(stream.get(), level), error)) return false;
    out.clear();
    std::string chunk(ZSTD_CStreamOutSize(), '\0');
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    for (;;) {
        ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
        const size_t left = ZSTD_compressStream2(stream.get(), &o, &in, ZSTD_e_end);
        if (zstd_failed(left, error)) return false;
        out.append(chunk.data(), o.pos);
        if (left == 0) return true;
    }
}

namespace {

// What the frames of `bytes` declare they hold, added up; nothing when one of them does not say
// (or the data is not a run of frames: the decompressor then tells why).
std::optional<unsigned long long> declared_size(std::string_view bytes) {
    unsigned long long total = 0;
    for (size_t at = 0; at < bytes.size();) {
        const unsigned long long size = ZSTD_getFrameContentSize(bytes.data() + at, bytes.size() - at);
        if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
        const size_t length = ZSTD_findFrameCompressedSize(bytes.data() + at, bytes.size() - at);
        if (ZSTD_isError(length) || length == 0) return std::nullopt;
        total += size;
        if (total < size) return std::nullopt;
        at += length;
    }
    return total;
}

// One run of the decompressor over every frame: with `keep` the output is appended to `out`,
// else only counted into `produced`; more than `limit` bytes is refused with `tooLarge`.
bool run_decompressor(std::string_view bytes, bool keep, size_t limit, const std::string& tooLarge, std::string& out,
                      size_t& produced, std::string* error, const std::atomic<bool>* cancelled) {
    std::unique_ptr<ZSTD_DStream, DStreamFree> stream(ZSTD_createDStream());
    if (!stream) return error != nullptr && (*error = "cannot create the decompressor", false);
    if (zstd_failed(ZSTD_initDStream(stream.get()), error)) return false;
    std::string chunk(ZSTD_DStreamOutSize(), '\0');
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    size_t last = 0;
    produced = 0;
    while (in.pos < in.size || last > 0) {
        if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) {
            if (error != nullptr) *error = "cancelled";
            return false;
        }
        ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
        const size_t before = in.pos;
        last = ZSTD_decompressStream(stream.get(), &o, &in);
        if (zstd_failed(last, error)) return false;
        if (o.pos > limit - produced) {
            if (error != nullptr) *error = tooLarge;
            return false;
        }
        produced += o.pos;
        if (keep) out.append(chunk.data(), o.pos);
        // All input taken and nothing more came out: a frame cut short.
        if (last > 0 && in.pos == in.size && before == in.pos && o.pos < o.size) {
            if (error != nullptr) *error = "incomplete frame: the data ends inside a zstd frame";
            return false;
        }
    }
    return true;
}

}  // namespace

bool decompress_project(std::string_view bytes, std::string& out, std::string* error, const std::atomic<bool>* cancelled) {
    out.clear();
    const std::string cap = std::to_string(kMaxDecompressedProject);
    size_t produced = 0;
    if (const std::optional<unsigned long long> declared = declared_size(bytes)) {
        if (*declared > kMaxDecompressedProject) {
            if (error != nullptr) *error = "the project declares " + std::to_string(*declared) + " bytes, more than the " + cap +
                                           " bytes a project may hold";
            return false;
        }
        const auto size = static_cast<size_t>(*declared);
        out.reserve(size);
        return run_decompressor(bytes, true, size, "the project holds more than the " + std::to_string(size) + " bytes it declares",
                                out, produced, error, cancelled);
    }
    // Undeclared: counted first, kept only when it fits, in storage of its exact size.
    const std::string tooLarge = "the project holds more than the " + cap + " bytes a project may hold";
    if (!run_decompressor(bytes, false, kMaxDecompressedProject, tooLarge, out, produced, error, cancelled)) return false;
    out.reserve(produced);
    return run_decompressor(bytes, true, produced, tooLarge, out, produced, error, cancelled);
}

std::optional<Project> decode_project(std::string_view data, std::string* error, const std::atomic<bool>* cancelled) {
    std::string json;
    if (!decompress_project(data, json, error, cancelled)) return std::nullopt;
    return read_project_json(json, error);
}

}  // namespace Mirn::halvo_plugin
