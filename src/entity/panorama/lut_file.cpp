/*
 * Turns the text of a colour table into floats, uploads them as a 3D texture and hands that to a
 * shader. load_video_lut resolves the configured path and calls Lut::fromPath, which reads the
 * file, parses it with parse_lut_text and passes the result to Lut::fromData. createIdentity joins
 * at fromData too, so both kinds of table go through the same size check and upload. A table that
 * cannot be made comes back as a null pointer, which set_lut_uniforms accepts by setting nothing.
 */
#include "entity/panorama/lut_file.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "engine/engine.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/shader/shader.h"
#include "utils/checked_cast.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/path.h"

namespace Mirn {

namespace {

// Bounds the memory one file can ask for: at 256 entries per axis the table holds 256 * 256 * 256
// * 3 = 50,331,648 floats, about 192 MiB. The parser and fromData both enforce it.
constexpr int32_t kMaxLutSize = 256;

// Removing '\r' as well lets files with Windows line ends parse like any other. The result is a
// view into the argument, so it is valid only as long as the text behind it.
std::string_view trim(std::string_view s) {
    const char* const blanks = " \t\r\n";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Three numbers as "%f %f %f" reads them (leading blanks skipped, anything after the third
// number ignored).
bool three_floats(std::string_view s, float out[3]) {
    // sscanf needs a terminated string, and a view of one line has no terminator at its end.
    // Without the copy, a line with only two numbers would take its third from the following line.
    const std::string text(s);
    return std::sscanf(text.c_str(), "%f %f %f", &out[0], &out[1], &out[2]) == 3;
}

// A decimal integer with an optional sign after leading blanks, and nothing else.
std::optional<int64_t> parse_size(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // from_chars accepts a minus sign but not a plus, so the plus is skipped by hand. A negative
    // size therefore parses here and is refused by the caller's range check.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be consumed, so "33.0" and "33 x" are refused, and a number too large
    // for int64_t fails through ec.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

std::optional<std::string> read_text(const std::string& path) {
    std::vector<unsigned char> bytes = read_entire_file(path);
    if (bytes.empty()) {
        // An empty file reads as empty text; an empty answer for a file with contents failed.
        std::error_code ec;
        const auto length = std::filesystem::file_size(path, ec);
        if (ec || length != 0) return std::nullopt;
    }
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Reads the text line by line in one pass. LUT_3D_SIZE must come before the first row of numbers,
// while the DOMAIN lines may stand anywhere. A keyword not handled here is treated as a row of
// numbers and ends the parse with an error.
std::optional<LutData> parse_lut_text(std::string_view text) {
    LutData lut;
    bool haveSize = false;
    size_t start = 0;
    // With "<=" an empty text still makes one pass, over an empty line that is skipped, and then
    // fails on the missing size. A last line without '\n' sets start to text.size() + 1, which
    // ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#' || starts_with(line, "TITLE")) continue;
        if (starts_with(line, "LUT_3D_SIZE")) {
            if (haveSize) {
                MIRN_LOG_ERROR("Found size twice");
                return std::nullopt;
            }
            // 11 is the length of "LUT_3D_SIZE"; the 10 used for the DOMAIN lines is likewise the
            // length of their keywords.
            const std::optional<int64_t> size = parse_size(trim(line.substr(11)));
            if (!size) {
                MIRN_LOG_ERROR("Failed to parse lut size");
                return std::nullopt;
            }
            if (*size < 0 || *size > kMaxLutSize) {
                MIRN_LOG_ERROR("Got invalid lut size");
                return std::nullopt;
            }
            if (*size < 2) {
                // One entry per axis gives nothing to interpolate between, none a zero-size texture.
                MIRN_LOG_ERROR("Got invalid lut size: %d, a table needs at least 2 entries per axis",
                               static_cast<int32_t>(*size));
                return std::nullopt;
            }
            lut.size = static_cast<int32_t>(*size);
            haveSize = true;
            // Reserved only after the range check, so a bad size cannot trigger a huge allocation.
            // The cast on the first factor makes the whole product size_t; a size of 33 reserves
            // 107,811 floats.
            lut.data.reserve(static_cast<size_t>(lut.size) * lut.size * lut.size * 3);
            continue;
        }
        float v[3];
        if (starts_with(line, "DOMAIN_MIN") || starts_with(line, "DOMAIN_MAX")) {
            const bool min = starts_with(line, "DOMAIN_MIN");
            const float expected = min ? 0.0f : 1.0f;
            if (!three_floats(line.substr(10), v)) {
                MIRN_LOG_ERROR(min ? "Got invalid DOMAIN_MIN" : "Got invalid DOMAIN_MAX");
                return std::nullopt;
            }
            // LutData has no place for a domain, so only the range 0 to 1 is accepted; another
            // range would otherwise be lost without notice. The exact comparison works because 0
            // and 1 are represented exactly.
            if (v[0] != expected || v[1] != expected || v[2] != expected) {
                MIRN_LOG_ERROR(min ? "Got unsupported DOMAIN_MIN" : "Got unsupported DOMAIN_MAX");
                return std::nullopt;
            }
            continue;
        }
        if (!haveSize) {
            MIRN_LOG_ERROR("Didn't find LUT_3D_SIZE");
            return std::nullopt;
        }
        if (!three_floats(line, v)) {
            MIRN_LOG_ERROR("Got invalid line");
            return std::nullopt;
        }
        // A file longer than its size says is refused below; stop growing before it is huge.
        if (lut.data.size() >= static_cast<size_t>(lut.size) * lut.size * lut.size * 3) {
            MIRN_LOG_ERROR("Invalid data length");
            return std::nullopt;
        }
        lut.data.insert(lut.data.end(), v, v + 3);
    }
    if (!haveSize) {
        MIRN_LOG_ERROR("Didn't find LUT_3D_SIZE");
        return std::nullopt;
    }
    // Catches files that are too short: size 2 needs 8 rows, or 24 floats, and 7 rows give only
    // 21.
    if (lut.data.size() != static_cast<size_t>(lut.size) * lut.size * lut.size * 3) {
        MIRN_LOG_ERROR("Invalid data length");
        return std::nullopt;
    }
    return lut;
}

std::unique_ptr<Lut> Lut::fromData(LutData data) {
    // Checked again because a caller can pass a LutData that did not come from the parser. The
    // upload below relies on the vector holding exactly this many floats.
    if (data.size < 2 || data.size > kMaxLutSize ||
        data.data.size() != static_cast<size_t>(data.size) * data.size * data.size * 3) {
        MIRN_LOG_ERROR("Invalid data length");
        return nullptr;
    }
    auto lut = std::make_unique<Lut>();
    lut->size_ = data.size;
    // Moved rather than copied; the Lut keeps the floats after the upload so that data() can still
    // return them.
    lut->data_ = std::move(data.data);
    lut->texture_ = TextureHandle3d::create(lut->size_, lut->size_, lut->size_, TextureFormat::RGB32,
                                            TextureFilter::Linear, TextureWrap::ClampToEdge,
                                            TextureWrap::ClampToEdge);
    if (!lut->texture_.valid()) return nullptr;
    lut->texture_.uploadFloat(Slice<const float>(lut->data_.data(), MIRN_CAST(int32_t, lut->data_.size())));
    return lut;
}

// Only a failed read is tried a second time, and that wait blocks the calling thread for 200 ms. A
// file that reads but does not parse is given up at once.
std::unique_ptr<Lut> Lut::fromPath(const std::string& path) {
    if (!file_exists(path)) return nullptr;
    std::optional<std::string> text = read_text(path);
    if (!text) {
        // Editors that save in place may hold the file for a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        text = read_text(path);
    }
    if (!text) {
        MIRN_LOG_ERROR("Error reading lut from file: \"%s\"", path.c_str());
        return nullptr;
    }
    std::optional<LutData> data = parse_lut_text(*text);
    if (!data) return nullptr;
    return fromData(std::move(*data));
}

std::unique_ptr<Lut> Lut::createIdentity() {
    constexpr int32_t n = 32;
    LutData data;
    data.size = n;
    data.data.reserve(n * n * n * 3);
    // Red must stay the innermost loop to match the entry order of LutData. Entry (r, g, b) has
    // index r + 32 * (g + 32 * b), so (1, 2, 0) is entry 65 and fills floats 195 to 197.
    for (int32_t b = 0; b < n; ++b) {
        for (int32_t g = 0; g < n; ++g) {
            for (int32_t r = 0; r < n; ++r) {
                data.data.push_back(static_cast<float>(r) / n);
                data.data.push_back(static_cast<float>(g) / n);
                data.data.push_back(static_cast<float>(b) / n);
            }
        }
    }
    return fromData(std::move(data));
}

std::unique_ptr<Lut> load_video_lut(const Config::PanoramaVideoSettings& settings, Engine* engine) {
    if (!settings.use_lut || settings.lut.empty()) return nullptr;
    return Lut::fromPath(path_resolve(settings.lut, engine != nullptr ? engine->projectDirectory() : std::string()));
}

void set_lut_uniforms(Shader& shader, const Config::PanoramaVideoSettings& settings, bool programHasLut,
                      const Lut* lut) {
    // use_lut can be on while the load gave no table, so the pointer is tested separately from the
    // setting.
    if (!settings.use_lut || !programHasLut || lut == nullptr) return;
    shader.setTexture3d("lut", lut->texture());
    shader.setFloat("lut_size", static_cast<float>(lut->size()));
    shader.setFloat("lut_contribution", settings.lut_contribution);
}

}  // namespace Mirn
