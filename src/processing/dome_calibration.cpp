#include "processing/dome_calibration.h"

#include <glad/gl.h>
#include <imgui.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/path.h"
#include "utils/str.h"
#include "utils/checked_cast.h"

namespace Mirn {

namespace {

constexpr size_t kHeaderBytes = 12;
constexpr size_t kEntryBytes = 12;

uint32_t read_u32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void write_u32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

size_t span_entries(Vec2i span) {
    if (span.x <= 0 || span.y <= 0) return 0;
    return size_t(span.x) * size_t(span.y);
}

int32_t max_texture_size() {
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    return std::max<int32_t>(limit, 1);
}

const char* state_text(DomeCalibration::State state) {
    switch (state) {
        case DomeCalibration::State::Calibrated: return "Calibrated";
        case DomeCalibration::State::Calibrating: return "Calibrating";
        case DomeCalibration::State::Failed: return "Failed";
        default: return "Not Calibrated";
    }
}

}  // namespace

DomeSpan dome_span(const std::vector<MonitorRect>& monitors) {
    DomeSpan span;
    if (monitors.empty()) return span;
    int64_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (const MonitorRect& m : monitors) {
        minX = std::min<int64_t>(minX, m.x);
        minY = std::min<int64_t>(minY, m.y);
        maxX = std::max<int64_t>(maxX, int64_t(m.x) + std::max(m.width, 0));
        maxY = std::max<int64_t>(maxY, int64_t(m.y) + std::max(m.height, 0));
    }
    // Desktop coordinates are far inside 32 bits; a list that is not stays at the clamp.
    span.size = Vec2i{static_cast<int32_t>(std::clamp<int64_t>(maxX - minX, 1, INT32_MAX)),
                      static_cast<int32_t>(std::clamp<int64_t>(maxY - minY, 1, INT32_MAX))};
    span.offset = Vec2i{static_cast<int32_t>(std::clamp<int64_t>(-minX, INT32_MIN, INT32_MAX)),
                        static_cast<int32_t>(std::clamp<int64_t>(-minY, INT32_MIN, INT32_MAX))};
    return span;
}

std::string dome_calibration_path(const std::string& applicationName) {
    return program_data_dir() + replace_all(applicationName, " ", "_") + "/dome_calibration.bin";
}

bool load_calibration_data_from_disk(const std::string& path, std::vector<Vec3>& data, Vec2i span) {
    const std::vector<unsigned char> bytes = read_entire_file(path);
    if (bytes.size() <= kHeaderBytes) return false;
    if (read_u32(bytes.data()) != kDomeCalibrationMagic) {
        MIRN_LOG_ERROR("Dome Calibration Load: Bad header magic");
        return false;
    }
    const int32_t width = static_cast<int32_t>(read_u32(bytes.data() + 4));
    const int32_t height = static_cast<int32_t>(read_u32(bytes.data() + 8));
    if (width != span.x || height != span.y) {
        MIRN_LOG_ERROR("Dome Calibration Load: Data does not match current monitor setup (%s)", path.c_str());
        return false;
    }
    const size_t n = span_entries(span);
    if (bytes.size() != kHeaderBytes + kEntryBytes * n) {
        MIRN_LOG_ERROR("Dome Calibration Load: Data size mismatch");
        return false;
    }
    data.resize(n);
    std::memcpy(data.data(), bytes.data() + kHeaderBytes, kEntryBytes * n);
    return true;
}

bool save_calibration_data_to_disk(const std::string& path, const std::vector<Vec3>& data, Vec2i span) {
    const size_t n = span_entries(span);
    if (n == 0 || data.size() != n) {
        MIRN_LOG_ERROR("Dome calibration of %zu entries does not fit a %d x %d span", data.size(), span.x, span.y);
        return false;
    }
    std::vector<unsigned char> bytes(kHeaderBytes + kEntryBytes * n);
    write_u32(bytes.data(), kDomeCalibrationMagic);
    write_u32(bytes.data() + 4, static_cast<uint32_t>(span.x));
    write_u32(bytes.data() + 8, static_cast<uint32_t>(span.y));
    std::memcpy(bytes.data() + kHeaderBytes, data.data(), kEntryBytes * n);
    create_directories(path_directory(path));
    if (!write_entire_file(path, bytes)) {
        MIRN_LOG_ERROR("Could not write the dome calibration %s", path.c_str());
        return false;
    }
    return true;
}

std::unique_ptr<DomeCalibration> DomeCalibration::create(Engine& engine) {
    std::vector<MonitorRect> monitors;
    if (engine.window().valid()) monitors = engine.window().connectedMonitors();
    return createFor(monitors, dome_calibration_path(engine.applicationName()));
}

std::unique_ptr<DomeCalibration> DomeCalibration::createFor(const std::vector<MonitorRect>& monitors,
                                                            std::string filePath) {
    const DomeSpan span = dome_span(monitors);
    const int32_t limit = max_texture_size();
    static_assert(sizeof(Vec3) == kEntryBytes, "a grid entry is three packed floats");
    if (span.size.x > limit || span.size.y > limit || span_entries(span.size) * 3 > size_t(INT32_MAX)) {
        MIRN_LOG_ERROR("The monitors span %d x %d pixels, more than a texture holds (%d)", span.size.x, span.size.y,
                       limit);
        return nullptr;
    }
    std::unique_ptr<DomeCalibration> c(new DomeCalibration());
    c->monitors_ = monitors;
    c->span_ = span;
    c->filePath_ = std::move(filePath);
    c->texture_ = Texture::create(span.size, TextureType::Tex2d, TextureFormat::RGB32, TextureFilter::Nearest,
                                  TextureWrap::ClampToEdge);
    // No file: every pixel without a direction (the renderer shows those black).
    if (load_calibration_data_from_disk(c->filePath_, c->data_, span.size)) c->state_ = State::Calibrated;
    else c->data_.assign(span_entries(span.size), Vec3{});
    c->texture_.uploadFloat(Slice<const float>(&c->data_[0].x, MIRN_CAST(int32_t, c->data_.size() * 3)));
    return c;
}

DomeCalibration::~DomeCalibration() = default;

void DomeCalibration::update(const Config::DomeOutputSettings&) {}

void DomeCalibration::drawPatterns() {}

void DomeCalibration::drawGui(Config::DomeOutputSettings&) {
    if (!ImGui::TreeNode("Dome Calibration")) return;
    ImGui::Text("State: %s", state_text(state_));
    ImGui::Text("Span: %d x %d px", span_.size.x, span_.size.y);
    ImGui::TextWrapped("File: %s", filePath_.c_str());
    ImGui::TreePop();
}

}  // namespace Mirn
