#include <zstd.h>

#include <memory>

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

bool decompress_project(std::string_view bytes, std::string& out, std::string* error) {
    std::unique_ptr<ZSTD_DStream, DStreamFree> stream(ZSTD_createDStream());
    if (!stream) return error != nullptr && (*error = "cannot create the decompressor", false);
    if (zstd_failed(ZSTD_initDStream(stream.get()), error)) return false;
    out.clear();
    std::string chunk(ZSTD_DStreamOutSize(), '\0');
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    size_t last = 0;
    while (in.pos < in.size || last > 0) {
        ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
        const size_t before = in.pos;
        last = ZSTD_decompressStream(stream.get(), &o, &in);
        if (zstd_failed(last, error)) return false;
        if (out.size() + o.pos > kMaxDecompressedProject) {
            if (error != nullptr) *error = "decompressed project larger than 1 GiB";
            return false;
        }
        out.append(chunk.data(), o.pos);
        // All input taken and nothing more came out: a frame cut short.
        if (last > 0 && in.pos == in.size && before == in.pos && o.pos < o.size) {
            if (error != nullptr) *error = "incomplete frame: the data ends inside a zstd frame";
            return false;
        }
    }
    return true;
}

std::optional<Project> decode_project(std::string_view data, std::string* error) {
    std::string json;
    if (!decompress_project(data, json, error)) return std::nullopt;
    return read_project_json(json, error);
}

}  // namespace Mirn::halvo_plugin
