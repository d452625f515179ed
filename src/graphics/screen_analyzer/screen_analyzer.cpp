#include "graphics/screen_analyzer/screen_analyzer.h"

#include <algorithm>
#include <cstring>

#include "graphics/gl/global.h"
#include "graphics/gl/pbo.h"
#include "graphics/gl/ssbo.h"
#include "graphics/gl/sync_fence.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"
#include "graphics/texture/texture.h"
#include "utils/checked_cast.h"
#include "utils/log.h"

namespace Mirn {

namespace {

constexpr int64_t kRecordBytes = int64_t{kScreenRecordCount} * int64_t{sizeof(ScreenRecord)};  // 10240
constexpr int32_t kGroupSize = 32;  // the analysis program's work group is 32 x 32 texels
constexpr uint32_t kCoordinateMax = 65535;
// Visible bounds this close to an edge of the video (1.5 %) count as the edge: a video in full
// view samples its outermost texels near their centres, a little inside the edges, and asking
// for a sliver less than the whole video would only make the streamer crop for nothing.
constexpr uint32_t kEdgeSnap = 1000;
// Below this share of the video in either direction the visible part is too small to scale up
// from without wild counts; the count then stays the visible pixels.
constexpr float kMinScaledShare = 0.05f;

int32_t snap_low(uint32_t value) {
    if (value > kCoordinateMax - 1 || value < kEdgeSnap) return 0;  // the empty record's 0xFFFFFFFF too
    return static_cast<int32_t>(value);
}

int32_t snap_high(uint32_t value) {
    value = std::min(value, kCoordinateMax);
    if (value > kCoordinateMax - kEdgeSnap) return static_cast<int32_t>(kCoordinateMax);
    return static_cast<int32_t>(value);
}

const char* id_texture_kind(bool multisampled) { return multisampled ? "multisampled" : "single-sampled"; }

}  // namespace

int32_t screen_record_index(int32_t streamerIndex, int32_t captureIndex) {
    if (streamerIndex < 0 || streamerIndex >= kScreenStreamers) return -1;
    if (captureIndex < 1 || captureIndex > kScreenVideosPerStreamer) return -1;
    return kScreenVideosPerStreamer * streamerIndex + captureIndex - 1;
}

ScreenRegion screen_region_of(const ScreenRecord& record, bool applyCrop, float screenPixels) {
    const int32_t x0 = snap_low(record.xMin);
    const int32_t x1 = snap_high(record.xMax);
    const int32_t y0 = snap_low(record.yMin);
    const int32_t y1 = snap_high(record.yMax);
    ScreenRegion region;
    uint32_t count = record.pixelCount;
    if (applyCrop) {
        region = {x0, x1, y0, y1, 0.0f};
    } else {
        const auto full = static_cast<int32_t>(kCoordinateMax);
        region = {0, full, 0, full, 0.0f};
        const float fx = static_cast<float>(x1 - x0) / static_cast<float>(kCoordinateMax);
        const float fy = static_cast<float>(y1 - y0) / static_cast<float>(kCoordinateMax);
        // The pixels the whole video would cover if it were seen at the size its visible part is.
        if (count != 0 && fx >= kMinScaledShare && fy >= kMinScaledShare) {
            count = MIRN_CAST(uint32_t, static_cast<float>(count) / (fx * fy));
        }
    }
    // Written with the floor first so that a NaN screen size also falls back to it.
    const float screen = std::max(kMinScreenPixels, screenPixels);
    region.occupation = std::clamp(static_cast<float>(count) / screen, 0.0f, 1.0f);
    return region;
}

struct ScreenAnalyzer::Impl {
    bool multisampled = false;
    Shader resetShader;
    Shader analyzeShader;
    SyncFence fence;  // the pending read-back; empty when none
    Ssbo records = Ssbo::createSized(kRecordBytes);
    Pbo readback{PboType::Pack, kRecordBytes};
    float screenPixels = 0.0f;  // of the pass pending or last dispatched
    bool refusalLogged = false;

    bool accepts(const Texture& ids) {
        const bool multisampledTexture = ids.type() == TextureType::Tex2dMultisample;
        const bool kindMatches = multisampledTexture ? multisampled : (ids.type() == TextureType::Tex2d && !multisampled);
        if (ids.format() == TextureFormat::RGBA16UI && kindMatches) return true;
        if (!refusalLogged) {
            MIRN_LOG_ERROR("Screen analysis needs a %s RGBA16UI id texture, got a %s %s texture",
                           id_texture_kind(multisampled), id_texture_kind(multisampledTexture),
                           texture_format_name(ids.format()));
            refusalLogged = true;
        }
        return false;
    }

    void dispatch(const Texture& ids) {
        screenPixels = std::max(static_cast<float>(int64_t{ids.width()} * ids.height()), kMinScreenPixels);
        resetShader.setStorageBuffer(&records, 0);
        resetShader.dispatch(1, 1, 1);
        memory_barrier(kBarrierShaderStorage);
        analyzeShader.setImage("texInput", ids, 0);
        analyzeShader.setStorageBuffer(&records, 0);
        // One group more than needed when a side is a multiple of 32: texels past the texture
        // contribute nothing.
        analyzeShader.dispatch(ids.width() / kGroupSize + 1, ids.height() / kGroupSize + 1, 1);
        memory_barrier(kBarrierShaderStorage | kBarrierBufferUpdate);
        records.copyToPbo(readback, kRecordBytes);
        fence = create_fence_sync();
        // Polling a fence does not submit the commands before it; without a flush here the
        // pass could wait for whatever flushes next.
        gl_flush();
    }

    std::optional<ScreenAnalysis> collect() {
        fence.reset();
        const void* mapped = readback.map(PboAccess::Read);
        if (mapped == nullptr) {
            MIRN_LOG_ERROR("Screen analysis: mapping the read-back buffer failed");
            return std::nullopt;
        }
        ScreenAnalysis analysis;
        std::memcpy(analysis.records.data(), mapped, sizeof analysis.records);
        readback.unmap();
        analysis.screenPixels = screenPixels;
        return analysis;
    }
};

ScreenAnalyzer ScreenAnalyzer::New::create(ShaderFactory& shaders, bool multisampled) {
    ScreenAnalyzer analyzer;
    analyzer.impl_ = std::make_unique<Impl>();
    Impl& d = *analyzer.impl_;
    d.multisampled = multisampled;
    d.resetShader = shaders.instanceCompute("reset_pixel_data");
    d.analyzeShader = multisampled ? shaders.instanceCompute("screen_analyze", {"#define USE_MSAA"})
                                   : shaders.instanceCompute("screen_analyze");
    return analyzer;
}

ScreenAnalyzer::ScreenAnalyzer() = default;
ScreenAnalyzer::~ScreenAnalyzer() = default;
ScreenAnalyzer::ScreenAnalyzer(ScreenAnalyzer&&) noexcept = default;
ScreenAnalyzer& ScreenAnalyzer::operator=(ScreenAnalyzer&&) noexcept = default;

void ScreenAnalyzer::reset() { impl_.reset(); }

std::optional<ScreenAnalysis> ScreenAnalyzer::analyze(const Texture& idTexture) {
    Impl& d = *impl_;
    if (!idTexture.valid()) return std::nullopt;
    if (!d.fence.isValid()) {
        if (d.accepts(idTexture)) d.dispatch(idTexture);
        return std::nullopt;
    }
    if (!d.fence.isSignaled()) return std::nullopt;
    return d.collect();
}

bool ScreenAnalyzer::pending() const { return impl_->fence.isValid(); }

}  // namespace Mirn
