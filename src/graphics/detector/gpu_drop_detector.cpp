#include "graphics/detector/gpu_drop_detector.h"

#include "graphics/detector/status_card.h"

#include <cstring>
#include <vector>

#include "graphics/gl/fbo.h"
#include "graphics/gl/global.h"
#include "graphics/gl/ssbo.h"
#include "graphics/gl/sync_fence.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/im_draw/im_draw_context.h"
#include "graphics/shader/shader.h"
#include "graphics/shader/shader_factory.h"
#include "math/color.h"
#include "mirn_rs/random.h"
#include "utils/checked_cast.h"
#include "utils/str.h"
#include "utils/timer.h"

namespace Mirn {

DropDetectorIndexTables make_drop_detector_index_tables(float (*uniform01)()) {
    constexpr int32_t kRows = GpuDropDetector::kTileRows;
    constexpr int32_t kColumns = GpuDropDetector::kTileColumns;
    struct Pair {
        int32_t row, column;
    };
    std::vector<Pair> pairs;
    pairs.reserve(kRows * kColumns);
    for (int32_t row = 0; row < kRows; ++row)
        for (int32_t column = 0; column < kColumns; ++column) pairs.push_back({row, column});
    DropDetectorIndexTables result;
    int32_t filled[kRows] = {};
    while (!pairs.empty()) {
        const uint32_t k = MIRN_CAST(uint32_t, uniform01() * static_cast<float>(pairs.size()));
        const Pair pair = pairs[k < pairs.size() ? k : pairs.size() - 1];
        pairs.erase(pairs.begin() + (k < pairs.size() ? k : pairs.size() - 1));
        const int32_t h = filled[pair.row]++;
        result.tables[h / 32][32 * pair.row + h % 32] = static_cast<uint32_t>(pair.column);
    }
    return result;
}

namespace gpu_drop_detector_detail {
struct ResultBuffer {
    std::unique_ptr<Ssbo> buffer;
    SyncFence fence;
    const uint32_t* words = nullptr;
    int64_t wordCount = 0;

    // Immutable, persistently mapped and coherent: the CPU reads the words after the fence
    // without a map call. The fence stays as it is.
    void resize(int64_t n) {
        buffer = std::make_unique<Ssbo>();
        void* mapped = buffer->allocatePersistent(MIRN_CAST(int64_t, MIRN_CAST(uint64_t, n) * 4));
        std::memset(mapped, 0, static_cast<size_t>(n) * 4);
        words = static_cast<const uint32_t*>(mapped);
        wordCount = n;
    }
};
}  // namespace gpu_drop_detector_detail
using gpu_drop_detector_detail::ResultBuffer;

struct GpuDropDetector::Impl {
    Services services;
    Ssbo parameters = Ssbo::createSized(8);
    Ssbo indexBuffer;
    bool selector = true;
    bool readbackPending = false;
    bool pendingBuffer = false;
    ResultBuffer resultA, resultB;
    Shader shader;
    Texture previous;
    Timer changeTimer;
    Fbo fbo;
    ImDraw overlay;  // the card's texts; empty without a draw context
    ImDrawContext* overlayContext = nullptr;  // what the overlay was built on
    ImDrawContext* chosenContext = nullptr;   // set by setOverlayContext; else the services' one
    float overlayTimeout = -1.0f;
    std::string cardDetail;
    uint64_t cardsPainted = 0;
    Timer clock;
    uint64_t lastChange = 0;
    bool held = false;
    std::unique_ptr<DropDetectorIndexTables> tables;
    uint32_t tableCursor = 0;

    ~Impl() { overlay.destroy(); }

    // The time-out's test at the end of an update: the card once it has passed, unless held.
    void applyTimeout(const Texture& texture, float timeoutMs) {
        if (held) {
            changeTimer.reset();
            return;
        }
        const float elapsedMs = MIRN_CAST(float, changeTimer.elapsedMs());
        if (timeoutMs < elapsedMs) renderOverlay(texture);
    }

    void noteChange() {
        changeTimer.reset();
        lastChange = MIRN_CAST(uint64_t, clock.elapsedNs());
    }

    // The comparison dispatched at the previous update (n words): its fence has normally passed
    // by now.
    void readBack(int64_t n) {
        if (!readbackPending) return;
        ResultBuffer& result = pendingBuffer ? resultA : resultB;
        if (result.wordCount != n) result.resize(n);
        result.fence.wait();
        uint32_t any = 0;
        for (int64_t i = 0; i < result.wordCount; ++i) any |= result.words[i];
        if (any != 0) noteChange();
        readbackPending = false;
    }

    ImDrawContext* drawContext() const {
        if (chosenContext != nullptr) return chosenContext;
        return services.overlayContext ? services.overlayContext() : nullptr;
    }

    void buildCard(float timeoutMs) {
        // The card: "No Signal" with this detail line above and below, red on opaque black, in
        // the texture's -1..1 square. Without a draw context (no window) the card stays black.
        cardDetail =
            format_string("%s, Timeout: %.01f ms",
                          app_kind_name(services.appKind ? services.appKind() : ApplicationType::Player), timeoutMs);
        overlayTimeout = timeoutMs;
        overlayContext = drawContext();
        build_card_texts(overlay, overlayContext, "No Signal", cardDetail, true);
    }

    void renderOverlay(const Texture& texture) {
        paint_card(texture, overlay, overlayContext, fbo);
        ++cardsPainted;
    }
};

GpuDropDetector::GpuDropDetector() = default;
GpuDropDetector::~GpuDropDetector() = default;
GpuDropDetector::GpuDropDetector(GpuDropDetector&&) noexcept = default;
GpuDropDetector& GpuDropDetector::operator=(GpuDropDetector&&) noexcept = default;

GpuDropDetector GpuDropDetector::create(ShaderFactory& shaders, Services services) {
    GpuDropDetector detector;
    detector.impl_ = std::make_unique<Impl>();
    detector.impl_->services = std::move(services);
    detector.impl_->shader = shaders.instanceCompute("gpu_drop_detector");
    return detector;
}

void GpuDropDetector::destroy() { impl_.reset(); }

void GpuDropDetector::update(const Texture& texture, float timeoutMs, bool compare) {
    Impl& d = *impl_;
    if (!texture.valid() || texture.width() < 2 || texture.height() < 2 || timeoutMs < 0.0f) return;
    if (d.cardDetail.empty() || d.overlayTimeout != timeoutMs) d.buildCard(timeoutMs);
    const int32_t groupsX = (texture.width() - 1) / kTileColumns + 1;
    const int32_t groupsY = (texture.height() - 1) / kTileRows + 1;
    const int64_t n = int64_t{groupsX} * groupsY;
    if (!d.tables) d.tables = std::make_unique<DropDetectorIndexTables>(make_drop_detector_index_tables(mirn_rs::random::random_f32));

    d.readBack(n);

    if (compare && d.previous.valid() && d.previous.size() == texture.size()) {
        d.readbackPending = true;
        d.pendingBuffer = d.selector;
        ResultBuffer& result = d.selector ? d.resultA : d.resultB;
        d.selector = !d.selector;
        if (result.wordCount != n) result.resize(n);
        const int32_t size[2] = {texture.width(), texture.height()};
        d.parameters.uploadStream(size, sizeof size);
        if (d.indexBuffer.size() != 1024) d.indexBuffer = Ssbo::createSized(1024);
        d.indexBuffer.uploadStream(d.tables->tables[d.tableCursor], 1024);
        d.shader.setStorageBuffer(&d.parameters, 0);
        d.shader.setStorageBuffer(&d.indexBuffer, 1);
        d.shader.setStorageBuffer(result.buffer.get(), 2);
        d.shader.setTexture("img_a", texture);
        d.shader.setTexture("img_b", d.previous);
        d.shader.dispatch(groupsX, groupsY, 1);
        memory_barrier(kBarrierShaderStorage);
        d.tableCursor = d.tableCursor == kTableCount - 1 ? 0 : d.tableCursor + 1;
        result.fence = create_fence_sync();
    }

    // Keep a clean copy of the frame before a card may be painted over it.
    if (compare) {
        if (d.previous.valid() && d.previous.size() == texture.size() && d.previous.format() == texture.format()) {
            d.previous.copyFrom(texture);
        } else {
            // The first frame (or the first of a new size) has nothing to be compared with, but the
            // picture that just arrived must not get the card that the wait for it earned: the
            // time-out starts again (lastChange keeps meaning a change a comparison found).
            d.previous = Texture::createMatching(texture);
            d.changeTimer.reset();
        }
    }
    d.applyTimeout(texture, timeoutMs);
}

void GpuDropDetector::updateCompared(const Texture& texture, float timeoutMs, Change change) {
    Impl& d = *impl_;
    if (!texture.valid() || texture.width() < 2 || texture.height() < 2 || timeoutMs < 0.0f) return;
    if (d.cardDetail.empty() || d.overlayTimeout != timeoutMs) d.buildCard(timeoutMs);
    // A comparison of update() still pending (the caller switched ways) counts as well.
    const int64_t n = int64_t{(texture.width() - 1) / kTileColumns + 1} * ((texture.height() - 1) / kTileRows + 1);
    d.readBack(n);
    if (change == Change::differs) d.noteChange();
    // As update() after a first frame: the wait for it earns no card.
    if (change == Change::first) d.changeTimer.reset();
    // The clean copy update() compares against is stale from here on.
    if (change != Change::none) d.previous = Texture();
    d.applyTimeout(texture, timeoutMs);
}

void GpuDropDetector::setHeld(bool held) {
    if (impl_->held && !held) impl_->changeTimer.reset();  // the time-out starts from the release
    impl_->held = held;
}

bool GpuDropDetector::changedRecently(float timeoutMs) const {
    if (timeoutMs < 0.0f) return false;
    return static_cast<float>(impl_->changeTimer.elapsedMs()) < timeoutMs;
}

void GpuDropDetector::drawNoSignal(const Texture& texture) {
    if (texture.valid()) impl_->renderOverlay(texture);
}

uint64_t GpuDropDetector::lastChangeNs() const { return impl_->lastChange; }

uint64_t GpuDropDetector::nowNs() const { return MIRN_CAST(uint64_t, impl_->clock.elapsedNs()); }

double GpuDropDetector::clockStartSeconds() const { return impl_->clock.startSeconds(); }

std::string GpuDropDetector::cardDetail() const { return impl_->cardDetail; }

uint64_t GpuDropDetector::cardsPainted() const { return impl_->cardsPainted; }

void GpuDropDetector::setOverlayContext(ImDrawContext* context) {
    impl_->chosenContext = context;
    impl_->overlayTimeout = -1.0f;  // rebuilt on that context at the next update
    impl_->cardDetail.clear();
}

}  // namespace Mirn
