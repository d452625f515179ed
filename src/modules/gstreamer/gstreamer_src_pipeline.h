#pragma once
// Mirn::GstreamerSrcPipeline: one running GStreamer pipeline of the GStreamer source, made from
// a parse-launch text that ends in mirnvideosink, with its bus thread
// ("GstreamerSrcPipeline::capture"). The bus thread plays the pipeline, keeps the name of its
// state and the statistics of an SRT source element up to date, logs warnings and errors, and
// ends on error, end of stream or when the object is destroyed. A pipeline whose thread ended
// stays in place until its owner replaces it.
//
// Construction and destruction on the owner's thread (the render thread for the source, or a
// thread of its own for a rebuilt one's teardown); the accessors from any thread.

#include <cstdint>
#include <memory>
#include <string>

#include "modules/gstreamer/mirn_video_sink.h"
#include "modules/gstreamer/srt_options.h"
#include "types/frame/video_capture_format.h"

namespace Mirn {

struct GstreamerPipelineSetup {
    int32_t width = 0;  // the size and format the sink expects
    int32_t height = 0;
    VideoCaptureFormat format = VideoCaptureFormat::yuv;
    std::string text;        // placeholders already expanded
    int64_t latencyNs = 0;   // lower bound of a live pipeline's latency
    MirnVideoSinkTarget* target = nullptr;  // handed to the sink; outlives the pipeline
    bool sync = false;       // false: " sync=false" on an appended sink
    bool extractSei = false;
    int32_t input = kSinkInputRaw;  // or the codec of the target's decoder (kSinkCodec*)
    // The parse and the set-up run on the bus thread instead of the constructing thread (a
    // rebuild the render thread asks for need not wait on them); a text that does not parse is
    // then logged and reported there, and the object is left as without a thread.
    bool buildOnBusThread = false;
};

class GstreamerSrcPipeline {
public:
    // Parses the text (appending " ! mirnvideosink processing-deadline=0" and, without sync,
    // " sync=false" when it names no mirnvideosink), configures the last mirnvideosink, sets the
    // latency of a live pipeline and starts the bus thread (with buildOnBusThread, the bus thread
    // does all of it). A text that does not parse is logged (passphrases masked) and leaves an
    // object without a running thread.
    explicit GstreamerSrcPipeline(const GstreamerPipelineSetup& setup);
    // Stops the pipeline and joins the bus thread.
    ~GstreamerSrcPipeline();
    GstreamerSrcPipeline(const GstreamerSrcPipeline&) = delete;
    GstreamerSrcPipeline& operator=(const GstreamerSrcPipeline&) = delete;

    // Cleared only by destruction.
    bool running() const;
    // Cleared by the bus thread when it ends; stays set when no thread was started.
    bool alive() const;
    // The name of the pipeline's GStreamer state ("NULL" until the first change).
    std::string state() const;
    // The last statistics of the SRT source element; both blocks absent without one.
    SrtStatistics srtStatistics() const;
    // The GStreamer error text that stopped or prevented the pipeline; empty when there was none.
    std::string lastError() const;
    // The text did not parse (or GStreamer is not there): the pipeline never plays, and its
    // owner does not start it again by itself (alive() stays set).
    bool parseFailed() const;
    // The latency set on the pipeline (nanoseconds); -1 when none was set.
    int64_t pipelineLatencyNs() const;
    // "Running, state: %s" while alive, else "Stopped".
    std::string statusText() const;
    // Draws statusText as one GUI line (render thread, inside a GUI frame), and the last error.
    void drawStatus() const;

    struct Impl;  // shared with the bus thread

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
