#include "modules/gstreamer/gstreamer_src_pipeline.h"

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/gstreamer_common/gst_launch_text.h"
#include "modules/gstreamer/gstreamer_init.h"
#include "modules/gstreamer/mirn_video_sink.h"
#include "utils/log.h"
#include "utils/mutex.h"
#include "utils/str.h"
#include "utils/thread.h"

namespace Mirn {

struct GstreamerSrcPipeline::Impl {
    NamedThread thread;
    std::atomic<bool> running{true};
    std::atomic<bool> alive{true};
    GstreamerPipelineSetup setup;
    int32_t memoryKind = kSinkMemorySystem;  // the sink's, as the target was ready at construction
    // Set by the parse (the constructor's, or the bus thread's with setup.buildOnBusThread).
    std::atomic<GstElement*> element{nullptr};
    bool latencyApplied = false;  // bus thread
    std::atomic<bool> parseFailed{false};
    Mutex<std::string> state{"GstreamerSrcPipeline::state", "NULL"};
    Mutex<SrtStatistics> srtStatistics{"GstreamerSrcPipeline::srtStatistics"};
    Mutex<std::string> lastError{"GstreamerSrcPipeline::lastError"};

    // GStreamer's texts may quote the launch text: its secrets never reach the GUI.
    void setError(const std::string& text) { *lastError.lock() = gst_mask_launch_secrets(text); }
};

namespace {

// GStreamer's message and debug texts may quote properties (an SRT URI with its passphrase).
std::string masked(const char* text) { return text != nullptr ? gst_mask_launch_secrets(text) : std::string(); }

// Calls `visit` for each element of the iterator until it returns true (a resync starts over
// after `restart`); frees the iterator.
template <typename Visit, typename Restart>
void for_each_element(GstIterator* it, Visit visit, Restart restart) {
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it, &item)) {
            case GST_ITERATOR_OK:
                done = visit(static_cast<GstElement*>(g_value_get_object(&item)));
                g_value_reset(&item);
                break;
            case GST_ITERATOR_RESYNC:
                gst_iterator_resync(it);
                restart();
                break;
            default:
                done = true;
                break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

// The last mirnvideosink of the pipeline (or the element itself when the text was the sink alone).
GstElement* find_sink(GstElement* element) {
    if (!GST_IS_BIN(element)) return is_mirn_video_sink(element) ? element : nullptr;
    GstElement* found = nullptr;  // the bin keeps it alive
    for_each_element(
        gst_bin_iterate_sinks(GST_BIN(element)),
        [&](GstElement* candidate) {
            if (is_mirn_video_sink(candidate)) found = candidate;
            return false;
        },
        [&] { found = nullptr; });
    return found;
}

// The first direct child of type GstSRTSrc, referenced (the caller unrefs it), or null.
GstElement* find_srt_source(GstElement* element) {
    if (!GST_IS_BIN(element)) return nullptr;
    GstElement* found = nullptr;
    for_each_element(
        gst_bin_iterate_elements(GST_BIN(element)),
        [&](GstElement* candidate) {
            if (std::strcmp(G_OBJECT_TYPE_NAME(candidate), "GstSRTSrc") != 0) return false;
            found = static_cast<GstElement*>(gst_object_ref(candidate));
            return true;
        },
        [] {});
    return found;
}

// Sets a live pipeline's latency to at least `latencyNs` (a larger minimum of its own stays).
// Sources answer as live only once they run, so the owner asks again when the pipeline plays.
// True when the latency was set.
bool apply_latency(GstElement* element, int64_t latencyNs) {
    if (!GST_IS_PIPELINE(element)) return false;
    GstQuery* query = gst_query_new_latency();
    gboolean live = FALSE;
    if (gst_element_query(element, query)) {
        GstClockTime minimum = 0, maximum = 0;
        gst_query_parse_latency(query, &live, &minimum, &maximum);
        if (live) {
            gst_pipeline_set_latency(GST_PIPELINE(element),
                                     std::max<guint64>(minimum, static_cast<guint64>(latencyNs)));
            gst_bin_recalculate_latency(GST_BIN(element));
        }
    }
    gst_query_unref(query);
    return live;
}

// Parses the setup's text, configures its last mirnvideosink and sets the latency of a live
// pipeline; false (logged, the error kept) when the text does not parse.
bool parse_pipeline(GstreamerSrcPipeline::Impl& impl) {
    const GstreamerPipelineSetup& setup = impl.setup;
    std::string text = setup.text;
    if (!contains(text.c_str(), "mirnvideosink")) {
        text += " ! mirnvideosink processing-deadline=0";
        if (!setup.sync) text += " sync=false";
    }
    if (!init_gstreamer()) {
        impl.setError("GStreamer is not available");
        return false;
    }
    GError* error = nullptr;
    GstElement* element = gst_parse_launch(text.c_str(), &error);
    if (element != nullptr) gst_object_ref_sink(element);
    impl.element.store(element);
    if (element == nullptr && error == nullptr) {
        MIRN_LOG_ERROR("Failed to construct pipeline");
        impl.setError("Failed to construct pipeline");
        return false;
    }
    if (error != nullptr) {
        // A partly built element stays with the object and is released with it.
        MIRN_LOG_ERROR("%s", error->message);
        MIRN_LOG_ERROR("(pipeline: \"%s\"", gst_mask_launch_secrets(text).c_str());
        impl.setError(error->message);
        g_clear_error(&error);
        return false;
    }

    if (GstElement* sink = find_sink(element)) {
        MirnVideoSinkConfig config;
        config.target = setup.target;
        config.width = setup.width;
        config.height = setup.height;
        config.format = setup.format;
        config.extractSei = setup.extractSei;
        config.input = setup.input;
        config.memoryKind = impl.memoryKind;
        mirn_video_sink_configure(sink, config);
    }
    impl.latencyApplied = apply_latency(element, setup.latencyNs);
    return true;
}

// parse_pipeline, and a failure noted for parseFailed().
bool build_pipeline(GstreamerSrcPipeline::Impl& impl) {
    if (parse_pipeline(impl)) return true;
    impl.parseFailed.store(true);
    return false;
}

void capture_thread(void* user) {
    auto* impl = static_cast<GstreamerSrcPipeline::Impl*>(user);
    // Not parsed: the object stays as one without a thread, "alive" in its initial state.
    if (impl->setup.buildOnBusThread && !build_pipeline(*impl)) return;
    GstElement* element = impl->element.load();
    GstBus* bus = gst_element_get_bus(element);
    GstElement* srt = nullptr;

    if (!impl->running.load()) goto end;
    if (gst_element_set_state(element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        if (message != nullptr) {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            MIRN_LOG_ERROR("Failed to set pipeline state to playing: %s (%s)", masked(error->message).c_str(),
                           masked(debug).c_str());
            impl->setError(error->message);
            g_clear_error(&error);
            g_free(debug);
            gst_message_unref(message);
        } else {
            MIRN_LOG_ERROR("Failed to set pipeline state to playing");
            impl->setError("Failed to set pipeline state to playing");
        }
        goto end;
    }
    srt = find_srt_source(element);

    while (impl->running.load()) {
        if (srt != nullptr) {
            GstStructure* stats = nullptr;
            g_object_get(srt, "stats", &stats, nullptr);
            if (stats != nullptr) {
                *impl->srtStatistics.lock() = SrtStatistics::parse(stats);
                gst_structure_free(stats);
            }
        }
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 100 * GST_MSECOND,
            static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING | GST_MESSAGE_STATE_CHANGED |
                                        GST_MESSAGE_EOS));
        if (message == nullptr) continue;
        bool leave = false;
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ERROR: {
                GError* error = nullptr;
                gchar* debug = nullptr;
                gst_message_parse_error(message, &error, &debug);
                MIRN_LOG_ERROR("GStreamer error from element %s: %s (%s)", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                               masked(error->message).c_str(), masked(debug).c_str());
                impl->setError(error->message);
                g_clear_error(&error);
                g_free(debug);
                leave = true;
                break;
            }
            case GST_MESSAGE_WARNING: {
                GError* warning = nullptr;
                gchar* debug = nullptr;
                gst_message_parse_warning(message, &warning, &debug);
                if (!contains(warning->message, "A lot of buffers are being dropped.")) {
                    MIRN_LOG_WARN("GStreamer warning from element %s: %s (%s)",
                                  GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), masked(warning->message).c_str(),
                                  masked(debug).c_str());
                }
                g_clear_error(&warning);
                g_free(debug);
                break;
            }
            case GST_MESSAGE_STATE_CHANGED: {
                if (GST_MESSAGE_SRC(message) != GST_OBJECT(element)) break;
                GstState oldState, newState, pending;
                gst_message_parse_state_changed(message, &oldState, &newState, &pending);
                if (newState == GST_STATE_PAUSED &&
                    gst_element_set_state(element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
                    MIRN_LOG_ERROR("Failed to set pipeline state to playing");
                    impl->setError("Failed to set pipeline state to playing");
                    leave = true;
                }
                *impl->state.lock() = gst_element_state_get_name(newState);
                // Before it runs a pipeline reports itself as not live: ask again once it plays.
                if (newState == GST_STATE_PLAYING && !impl->latencyApplied) {
                    impl->latencyApplied = apply_latency(element, impl->setup.latencyNs);
                }
                break;
            }
            case GST_MESSAGE_EOS:
                leave = true;
                break;
            default:
                break;
        }
        gst_message_unref(message);
        if (leave) break;
    }

end:
    if (srt != nullptr) gst_object_unref(srt);
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(bus);
    impl->alive.store(false);
}

}  // namespace

GstreamerSrcPipeline::GstreamerSrcPipeline(const GstreamerPipelineSetup& setup) : impl_(std::make_unique<Impl>()) {
    impl_->setup = setup;
    // Asked here: the target answers on its owner's thread.
    impl_->memoryKind = setup.target != nullptr && setup.target->cudaReady() ? kSinkMemoryCuda : kSinkMemorySystem;
    if (setup.buildOnBusThread || build_pipeline(*impl_)) {
        impl_->thread.start(capture_thread, impl_.get(), "GstreamerSrcPipeline::capture");
    }
}

GstreamerSrcPipeline::~GstreamerSrcPipeline() {
    impl_->running.store(false);
    if (impl_->thread.running()) {
        // Wakes a bus poll at once instead of after its time-out. A bus thread still parsing sees
        // `running` cleared after its parse.
        if (GstElement* element = impl_->element.load()) {
            GstBus* bus = gst_element_get_bus(element);
            gst_bus_post(bus, gst_message_new_eos(GST_OBJECT(element)));
            gst_object_unref(bus);
        }
        impl_->thread.join();
    }
    if (GstElement* element = impl_->element.load()) {
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
    }
}

bool GstreamerSrcPipeline::running() const { return impl_->running.load(); }
bool GstreamerSrcPipeline::alive() const { return impl_->alive.load(); }
std::string GstreamerSrcPipeline::state() const { return *impl_->state.lock(); }
SrtStatistics GstreamerSrcPipeline::srtStatistics() const { return *impl_->srtStatistics.lock(); }
std::string GstreamerSrcPipeline::lastError() const { return *impl_->lastError.lock(); }
bool GstreamerSrcPipeline::parseFailed() const { return impl_->parseFailed.load(); }

int64_t GstreamerSrcPipeline::pipelineLatencyNs() const {
    GstElement* element = impl_->element.load();
    if (element == nullptr || !GST_IS_PIPELINE(element)) return -1;
    const GstClockTime latency = gst_pipeline_get_latency(GST_PIPELINE(element));
    return GST_CLOCK_TIME_IS_VALID(latency) ? static_cast<int64_t>(latency) : -1;
}

std::string GstreamerSrcPipeline::statusText() const {
    if (!alive()) return "Stopped";
    return format_string("Running, state: %s", state().c_str());
}

}  // namespace Mirn
