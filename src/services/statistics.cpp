/*
 * Turns the time stamps of the frame loop into per-phase durations. Each signal call stores one
 * stamp, and signalEndOfFrame subtracts neighbouring stamps, so the calls must come in phase order
 * within a frame. The result goes into a ring buffer and feeds the load average, the smoothed
 * frame time and the overrun check. GPU time takes its own path: a query runs from
 * signalStartOfFrame to signalDrawDone, where the other query of the pair is read. Named timings
 * are kept apart, by name, with their own sample lists.
 */
#include "services/statistics.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "generated_settings/mirn_settings.h"
#include "gui/gui_scale.h"
#include "services/detail/statistics_impl.h"
#include "utils/chrono.h"
#include "utils/checked_cast.h"
#include "utils/log.h"

namespace Mirn {

Statistics Statistics::New::create(ApplicationType type, int32_t historyCapacity) {
    Statistics stats;
    stats.impl_ = std::make_unique<Impl>();
    Impl& m = *stats.impl_;
    m.type = type;
    // One graph column per frame: a larger interface keeps more frames.
    if (historyCapacity < 0) historyCapacity = MIRN_CAST(int32_t, std::lround(gui_scaled(340.0f)));
    // This capacity also limits the samples kept for each named timing.
    m.history = PodRingbuf<FrameTimings>(historyCapacity);
    GlQuery::create(m.queries, 2);
    // The first frame reads query[1]: give it a finished (empty) measurement.
    GlQuery::begin(m.queries[1], GlQueryKind::TimeElapsed);
    // Ended at once, so the query has a result to read although nothing was drawn.
    GlQuery::end(GlQueryKind::TimeElapsed);
    return stats;
}

Statistics::Statistics() = default;
Statistics::~Statistics() = default;
Statistics::Statistics(Statistics&&) noexcept = default;
Statistics& Statistics::operator=(Statistics&&) noexcept = default;

void Statistics::signalStartOfFrame() {
    impl_->frameStart = time_now_s();
    GlQuery::begin(impl_->queries[impl_->writeIndex], GlQueryKind::TimeElapsed);
    // Lets signalDrawDone end a query only if one was begun; a second call in the same frame
    // updates its stamp and returns before the swap.
    impl_->queryRunning = true;
}

void Statistics::signalSyncDone() { impl_->syncDone = time_now_s(); }
void Statistics::signalUpdateDone() { impl_->updateDone = time_now_s(); }

void Statistics::signalDrawDone() {
    Impl& m = *impl_;
    m.drawDone = time_now_s();
    if (!m.queryRunning) return;
    m.queryRunning = false;
    GlQuery::end(GlQueryKind::TimeElapsed);
    uint64_t ns = 0;
    // Reads the query that the previous frame wrote, then swaps. Frame 1 writes query 0 and reads
    // the primed query 1; frame 2 writes 1 and reads 0.
    GlQuery::result(m.queries[m.readIndex], &ns);
    m.gpuDraw = static_cast<double>(ns) / 1e9;
    std::swap(m.readIndex, m.writeIndex);
}

void Statistics::signalEncodeDone() { impl_->encodeDone = time_now_s(); }
void Statistics::signalGuiDone() { impl_->guiDone = time_now_s(); }

void Statistics::signalEndOfFrame(Engine& engine) { signalEndOfFrame(engine.settings().statistics); }

void Statistics::signalEndOfFrame(const Config::StatisticsSettings& monitor) {
    Impl& m = *impl_;
    // Applies to one frame, and returns before the history, the averages and the overrun count are
    // touched.
    if (m.skipNextFrame) {
        m.skipNextFrame = false;
        return;
    }
    const double now = time_now_s();
    FrameTimings t;
    t.frame = now - m.frameStart;
    t.sync = m.syncDone - m.frameStart;
    t.update = m.updateDone - m.syncDone;
    t.draw = m.drawDone - m.updateDone;
    // Only the streamer has an encode stamp between draw and GUI. Otherwise encode stays 0 and the
    // GUI phase is counted from the end of the draw.
    if (m.type == ApplicationType::Streamer) {
        t.encode = m.encodeDone - m.drawDone;
        t.gui = m.guiDone - m.encodeDone;
    } else {
        t.gui = m.guiDone - m.drawDone;
    }
    t.gpuDraw = m.gpuDraw;
    m.history.push_back(t);

    // Pacing and presenting are the idle part of the frame.
    if (t.frame > 0) {
        // With 8 ms of work in a 16 ms frame the load is 50 percent. The next line moves the
        // average a tenth of the way there: 40 becomes 41.
        const double load = (t.update + t.draw + t.encode + t.gui) * 100.0 / t.frame;
        m.load = (m.load - load) * 0.9 + load;
    }
    const float ms = MIRN_CAST(float, t.frame * 1000.0);
    // Negative means no frame yet. The first one is taken as it is, so the average does not have
    // to climb from -1.
    if (m.smoothedMs < 0) {
        m.smoothedMs = ms;
    } else if (t.frame > 0) {
        // A first-order filter with a 0.2 s time constant: alpha = 5 dt / (5 dt + 1).
        const double alpha = 1.0 / (1.0 / (t.frame * 5.0) + 1.0);
        // For a 20 ms frame, 5 dt is 0.1 and alpha is 0.1 / 1.1, about 0.09: a smoothed value of
        // 10 ms moves to about 10.9 ms.
        m.smoothedMs += static_cast<float>(alpha * (ms - m.smoothedMs));
    }
    // Tests the raw time and not the smoothed one, so a single slow frame counts. A frame exactly
    // at the threshold does not.
    if (monitor.frame_time_monitor && ms > monitor.frame_time_monitor_threshold_ms) {
        m.overruns += 1;
        MIRN_LOG_WARN(
            "Frame time monitor overrun: frame time %.01f ms > threshold (%.01f ms). Update: %.01f ms, draw: "
            "%.01f ms, encode: %.01f ms, gui: %.01f ms.",
            ms, monitor.frame_time_monitor_threshold_ms, t.update * 1000.0, t.draw * 1000.0, t.encode * 1000.0,
            t.gui * 1000.0);
    }
}

void Statistics::addTiming(const std::string& name, double seconds) {
    Impl& m = *impl_;
    auto it = std::find_if(m.named.begin(), m.named.end(), [&name](const NamedTiming& t) { return t.name == name; });
    if (it == m.named.end()) {
        m.named.push_back({name, 0.0, {}});
        // push_back may move the elements, so the iterator is taken anew.
        it = m.named.end() - 1;
    }
    it->lastSample = time_now_s();
    it->samples.push_back(seconds);
    const size_t cap = static_cast<size_t>(m.history.capacity);
    // Drops from the front, where the oldest samples are: with a capacity of 340, sample 341
    // pushes out the first.
    if (it->samples.size() > cap) it->samples.erase(it->samples.begin(), it->samples.end() - static_cast<ptrdiff_t>(cap));
}

std::optional<float> Statistics::fps() const {
    // Covers the -1 before the first frame and also keeps a zero out of the division.
    if (impl_->smoothedMs <= 0) return std::nullopt;
    return 1000.0f / impl_->smoothedMs;
}
float Statistics::smoothedFrameMs() const { return impl_->smoothedMs; }

FrameTimings Statistics::lastTimings() const {
    return impl_->history.empty() ? FrameTimings{} : impl_->history.last();
}

int32_t Statistics::historyCount() const { return impl_->history.count; }
FrameTimings Statistics::history(int32_t i) const { return impl_->history[i]; }
const std::vector<NamedTiming>& Statistics::namedTimings() const { return impl_->named; }

void Statistics::dropStaleTimings() {
    const double now = time_now_s();
    // addTiming renews lastSample, so a name that stops reporting disappears with its samples
    // after one second and starts empty if it returns.
    std::erase_if(impl_->named, [now](const NamedTiming& t) { return t.lastSample < now - 1.0; });
}

double Statistics::renderThreadLoad() const { return impl_->load; }
int32_t Statistics::overrunCount() const { return impl_->overruns; }
void Statistics::resetOverrunCount() { impl_->overruns = 0; }

}  // namespace Mirn
