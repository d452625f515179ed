#pragma once
// Mirn::Statistics: times every frame of the render thread. The frame loop marks the phase
// boundaries (start, pacing done, update done, draw done, encode done, GUI done, end); the
// service keeps the durations of the most recent frames, the GPU time of the draw phase (two
// timer queries used in turn, so no read waits for the current frame), a smoothed frame time,
// a rolling render-thread load, named timings of plug-ins, and watches the frame time against
// the optional threshold of the application settings.
// Render thread only (it owns the GL context); not guarded.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/application_type.h"

namespace Mirn {

class Bitmap;
class Engine;
class Texture;
namespace Config {
struct StatisticsSettings;
}

// Durations of one frame in seconds.
struct FrameTimings {
    double frame = 0;   // end - start
    double sync = 0;    // pacing done - start
    double update = 0;  // update done - pacing done
    double draw = 0;    // draw done - update done
    double encode = 0;  // streamer edition only
    double gui = 0;
    double gpuDraw = 0;  // GPU time of the previous frame's draw phase
};

struct NamedTiming {
    std::string name;
    double lastSample = 0;  // time_now_s of the last sample
    std::vector<double> samples;
};

class Statistics {
public:
    struct New {
        // On the thread that holds the GL context (GPU queries are made and primed here). A
        // negative capacity takes gui_scaled(340) frames: the frame graph has one pixel column
        // per frame.
        static Statistics create(ApplicationType type, int32_t historyCapacity = -1);
    };
    Statistics();
    ~Statistics();
    Statistics(Statistics&&) noexcept;
    Statistics& operator=(Statistics&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    void signalStartOfFrame();
    void signalSyncDone();
    void signalUpdateDone();
    void signalDrawDone();  // also ends the GPU query and reads the previous one
    void signalEncodeDone();
    void signalGuiDone();
    // Closes the frame; the frame-time monitor reads the engine's live application settings.
    void signalEndOfFrame(Engine& engine);
    void signalEndOfFrame(const Config::StatisticsSettings& monitor);

    void addTiming(const std::string& name, double seconds);
    // 1000 / smoothed frame time; none until a frame has been timed (the first frame is still
    // being drawn while the interface shows its rate).
    std::optional<float> fps() const;
    float smoothedFrameMs() const;  // -1 before the first recorded frame
    // The newest history entry; zero durations while the history is empty (the first two
    // frames after creation).
    FrameTimings lastTimings() const;
    int32_t historyCount() const;
    FrameTimings history(int32_t i) const;  // 0 = oldest
    const std::vector<NamedTiming>& namedTimings() const;
    // Drops named timings whose last sample is more than 1 s old (what the panel shows).
    void dropStaleTimings();
    double renderThreadLoad() const;  // percent, rolling average
    int32_t overrunCount() const;
    void resetOverrunCount();

    // The capture frame-rate lines and the "Performance Metrics" tree, inside a Dear ImGui
    // window; the monitor's settings are edited in the engine's application settings.
    void drawGui(Engine& engine);
    // The frame graph as the panel last painted it, and its texture (both empty before the
    // panel was first open).
    const Bitmap& graphBitmap() const;
    const Texture& graphTexture() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
