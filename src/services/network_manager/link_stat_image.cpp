#include "services/network_manager/link_stat_image.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "math/color.h"

namespace Mirn {
namespace {

struct FrameEntry {
    uint16_t frame = 0;
    double firstTime = std::numeric_limits<double>::max();
    double lastTime = std::numeric_limits<double>::lowest();
    int64_t count = 0;
    std::vector<const PacketEvent*> events;
};

struct Rgb {
    uint8_t r, g, b;
};

// The picture with its pixel writes. A pixel is addressed by row and x; an x past the row's end
// runs on into the next rows (a write is only dropped when it would leave the image), except
// where a caller bounds it by its row.
class Canvas {
public:
    Canvas(int32_t width, int32_t rows)
        : width_(width), rgb_(static_cast<size_t>(width) * static_cast<size_t>(rows) * 3, kLinkStatBackground) {}

    // trunc(t), or nothing for a value no pixel can have (NaN, infinities, far outside).
    static std::optional<int64_t> column(double t) {
        if (!(t > -1e9 && t < 1e9)) return std::nullopt;
        return static_cast<int64_t>(t);
    }

    uint8_t* pixel(int64_t row, int64_t x) {
        const int64_t offset = (row * width_ + x) * 3;
        if (offset < 0 || offset + 3 > static_cast<int64_t>(rgb_.size())) return nullptr;
        return rgb_.data() + offset;
    }
    uint8_t* pixelInRow(int64_t row, int64_t x) { return x >= 0 && x < width_ ? pixel(row, x) : nullptr; }

    void set(int64_t row, std::optional<int64_t> x, Rgb c) {
        if (!x) return;
        if (uint8_t* p = pixel(row, *x)) {
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    void addToRow(int64_t row, uint8_t amount) {
        uint8_t* p = pixel(row, 0);
        for (int32_t i = 0; p && i < width_ * 3; ++i) p[i] = static_cast<uint8_t>(p[i] + amount);
    }

    std::vector<uint8_t> take() { return std::move(rgb_); }

private:
    int64_t width_;
    std::vector<uint8_t> rgb_;
};

Rgb packet_colour(double cumulative, double largestCount) {
    // Hue 0.2 (yellow-green) for a frame's first packet up to 1.0 (red) for its last.
    const double share = largestCount > 0.0 ? cumulative / largestCount : 0.0;
    const Vec4 c = color_from_hsv(static_cast<float>(share * 0.8 + 0.2), 0.7f, 0.8f);
    auto byte = [](float v) { return v > 0.0f ? static_cast<uint8_t>(std::min(v, 1.0f) * 255.0f) : uint8_t{0}; };
    return {byte(c.x), byte(c.y), byte(c.z)};
}

// The streamer's channel usage at the end of the frame: the newest sample not later than
// `lastTime` (the ring's oldest slot is never read); the last one read when none is.
float channel_usage_at(const PodRingbuf<StreamerSample>& samples, double lastTime) {
    float value = 0.0f;
    for (int32_t i = 0; i + 1 < samples.count; ++i) {
        const StreamerSample& sample = samples.at_newest(i);
        value = sample.summary.channelUsage;
        if (sample.time <= lastTime) break;
    }
    return value;
}

}  // namespace

std::optional<LinkStatPicture> paint_link_stat_image(const PacketLog& log, const PodRingbuf<StreamerSample>& samples,
                                                     int32_t width, int32_t rows) {
    if (width <= 2 || rows <= 0) return std::nullopt;
    std::unordered_map<uint16_t, FrameEntry> frames;
    std::vector<const PacketEvent*> others;
    const PacketEvent* newestLltp = nullptr;
    for (const PacketEvent& event : log.events) {
        if (event.type != 0) {
            others.push_back(&event);
            continue;
        }
        FrameEntry& entry = frames[event.frame];
        entry.frame = event.frame;
        entry.firstTime = std::min(entry.firstTime, event.time);
        entry.lastTime = std::max(entry.lastTime, event.time);
        entry.count += event.count;
        entry.events.push_back(&event);
        newestLltp = &event;
    }
    if (frames.size() < 3) return std::nullopt;

    // Newest first by wrap-around order, measured from the frame of the latest LLTP event: a
    // signed 16-bit distance is a total order, which a pairwise wrap-around test is not.
    std::vector<const FrameEntry*> kept;
    kept.reserve(frames.size());
    for (const auto& [frame, entry] : frames) kept.push_back(&entry);
    const uint16_t anchor = newestLltp->frame;
    auto distance = [anchor](uint16_t frame) { return static_cast<int16_t>(static_cast<uint16_t>(frame - anchor)); };
    std::sort(kept.begin(), kept.end(),
              [&](const FrameEntry* a, const FrameEntry* b) { return distance(a->frame) > distance(b->frame); });
    if (kept.size() > static_cast<size_t>(rows)) kept.resize(static_cast<size_t>(rows));
    const int64_t keptRows = static_cast<int64_t>(kept.size());

    double frameSpan = 0.0;
    double largestCount = 0.0;
    for (const FrameEntry* f : kept) {
        const double duration = f->lastTime - f->firstTime;
        if (duration < 1.0) frameSpan = std::max(frameSpan, duration);
        largestCount = std::max(largestCount, static_cast<double>(f->count));
    }
    double largestInterval = 0.0;
    double intervalSum = 0.0;
    int32_t intervals = 0;
    for (size_t r = 0; r + 1 < kept.size(); ++r) {
        const double d = kept[r]->firstTime - kept[r + 1]->firstTime;
        if (!(d < 1.0)) continue;
        largestInterval = intervals == 0 ? d : std::max(largestInterval, d);
        intervalSum += d;
        ++intervals;
    }
    const double averageInterval = intervals > 0 ? intervalSum / intervals : 0.0;
    double span = std::max(frameSpan, largestInterval) * 1.1;
    // Frames whose packets all arrived at one instant (or garbage times) leave no width to
    // scale: one millisecond keeps the picture finite.
    if (!(span > 1e-3)) span = 1e-3;
    const double pixelsPerSecond = width / span;
    auto x = [&](double t) { return Canvas::column(t * pixelsPerSecond); };

    Canvas canvas(width, rows);
    const std::array<std::pair<int32_t, uint8_t>, 4> grid = {{{10, 48}, {50, 58}, {100, 68}, {500, 78}}};
    for (const auto& [step, grey] : grid) {
        for (int32_t m = step; m < span * 1000.0; m += step) {
            const auto column = x(m / 1000.0);
            for (int64_t r = 0; r < keptRows; ++r) canvas.set(r, column, {grey, grey, grey});
        }
    }
    if (averageInterval > 0.0 && averageInterval < span) {
        if (const auto column = x(averageInterval)) {
            for (int64_t r = 0; r < keptRows; ++r) {
                if (uint8_t* p = canvas.pixelInRow(r, *column)) p[0] = static_cast<uint8_t>(p[0] + 50);
            }
        }
    }

    double second = 0.0;
    for (int64_t r = 0; r < keptRows; ++r) {
        const FrameEntry& f = *kept[static_cast<size_t>(r)];
        const double wholeSecond = std::floor(f.firstTime);
        if (r == 0) {
            second = wholeSecond;
        } else if (wholeSecond != second) {
            second = wholeSecond;
            canvas.addToRow(r, 10);
        }
        double cumulative = 0.0;
        for (const PacketEvent* event : f.events) {
            canvas.set(r, x(event->time - f.firstTime), packet_colour(cumulative, largestCount));
            cumulative += event->count;
        }
        for (const PacketEvent* event : others) {
            if (event->time > f.firstTime && event->time < f.lastTime) {
                canvas.set(r, x(event->time - f.firstTime), {255, 255, 255});
            }
        }
        if (r + 1 >= keptRows) continue;
        const FrameEntry& g = *kept[static_cast<size_t>(r + 1)];
        const double d = f.firstTime - g.firstTime;
        if (const auto start = x(d)) {
            if (uint8_t* p = canvas.pixel(r + 1, *start)) p[0] = 200;
            for (int32_t i = 1; i < 30; ++i) {
                if (uint8_t* p = canvas.pixelInRow(r + 1, *start + i)) p[0] = static_cast<uint8_t>(p[0] + 60 - 2 * i);
            }
        }
        const double tick = d * channel_usage_at(samples, f.lastTime) * pixelsPerSecond;
        const int64_t tx = std::isnan(tick) ? 1 : static_cast<int64_t>(std::clamp(tick, 1.0, width - 2.0));
        canvas.set(r, tx - 1, {20, 20, 20});
        canvas.set(r, tx + 1, {20, 20, 20});
        canvas.set(r, tx, {240, 240, 240});
    }

    LinkStatPicture picture;
    picture.width = width;
    picture.rows = rows;
    picture.rgb = canvas.take();
    picture.oldestStart = kept.back()->firstTime;
    return picture;
}

}  // namespace Mirn
