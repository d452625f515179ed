/*
 * Follows the web process behind a view and turns what happens to it into reports, reloads and
 * forced ends. WebKit's signals, probe answers and step() feed the watch, which keeps the state
 * and decides; the code here carries out the decisions. step() has to be called again and again,
 * since reloads, probes and the finding that a page does not answer start there. An answer may
 * arrive after the PageProcess is gone, which is why probes reach it through a shared cell.
 */
#include "plugins/webview/webkit_engine/page_process.h"

#include <cstdio>
#include <string>

#include "plugins/webview/child_process/bridge.h"

namespace Mirn::Webview {
namespace {

// The probe's script world: the page's own scripts do not see what runs there.
constexpr const char* kProbeWorld = "mirn-probe";
constexpr double kPollSeconds = 0.5;
// From a third of the limit on the process gives memory back; past it, the engine ends it.
constexpr double kConservativeShare = 0.33, kStrictShare = 0.5, kKillShare = 1.0;

}  // namespace

// The caller owns the result and frees it with webkit_memory_pressure_settings_free. The
// thresholds are shares of the limit: with 1000 they lie at 330, 500 and 1000. The conservative
// share has to stay below the strict one.
WebKitMemoryPressureSettings* page_memory_settings(uint32_t limitMb) {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, limitMb);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeShare);
    webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictShare);
    webkit_memory_pressure_settings_set_kill_threshold(settings, kKillShare);
    webkit_memory_pressure_settings_set_poll_interval(settings, kPollSeconds);
    return settings;
}

// The cell holds the PageProcess's address until the destructor writes null into it. Each probe
// shares ownership of the cell, so it can still be read when the answer comes late.
struct PageProcess::Probe {
    std::shared_ptr<PageProcess*> owner;
    static void answered(GObject* source, GAsyncResult* result, gpointer data) {
        // Takes the probe back from the callback's bare pointer, so it is freed on return.
        std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);  // a script error is an answer too
        if (PageProcess* owner = *probe->owner) owner->probeAnswered(child_process::now_nanos());
    }
};

PageProcess::PageProcess(Bridge& bridge, WebKitWebView* view, uint32_t memoryLimitMb)
    : bridge_(bridge), view_(view), memoryLimitMb_(memoryLimitMb), self_(std::make_shared<PageProcess*>(this)) {
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onTerminated), this);
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(onResponsive), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
}

PageProcess::~PageProcess() {
    *self_ = nullptr;
    // The handlers carry this object's address; left connected, they would run on a destroyed
    // object. The view must therefore still exist here.
    g_signal_handlers_disconnect_by_data(view_, this);
}

// Gives an empty text rather than null, so that it can go straight into %s. The text belongs to
// the view and is not to be kept.
const char* PageProcess::address() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr ? uri : "";
}

void PageProcess::report(const PageCondition& condition, const char* what) {
    std::fprintf(stderr, "The page %s %s\n", address(), what);
    std::fflush(stderr);
    bridge_.sendPageState(condition, address());
}

void PageProcess::onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, PageProcess* self) {
    const int64_t now = child_process::now_nanos();
    // Stands for whatever reason is neither a crash nor the memory limit.
    PageEnd end = PageEnd::EndedByUs;
    if (reason == WEBKIT_WEB_PROCESS_CRASHED) end = PageEnd::Crashed;
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) end = PageEnd::OverMemoryLimit;
    // Told first, so that the delay read below is the one that holds after this end.
    self->watch_.processEnded(end, now);
    // The delay is in nanoseconds and loses its fraction in the text: 2'500'000'000 gives "2 s".
    const std::string when = self->watch_.reloadDelay() == 0
                                 ? "it is reloaded now"
                                 : "it is reloaded in " + std::to_string(self->watch_.reloadDelay() / 1'000'000'000) + " s";
    switch (end) {
    case PageEnd::Crashed: self->report(PageCrashed{}, ("stopped: its web process crashed; " + when).c_str()); break;
    case PageEnd::OverMemoryLimit:
        self->report(PageOverMemoryLimit{}, ("stopped: its web process used more than its limit of " +
                                             std::to_string(self->memoryLimitMb_) + " MiB; " + when)
                                                .c_str());
        break;
    case PageEnd::EndedByUs:
        // Its unresponsiveness was reported; this is the end the watch asked for.
        std::fprintf(stderr, "The page %s did not answer and its web process was ended; %s\n", self->address(),
                     when.c_str());
        break;
    }
}

void PageProcess::onResponsive(GObject*, GParamSpec*, PageProcess* self) {
    const bool responsive = webkit_web_view_get_is_web_process_responsive(self->view_) != FALSE;
    // The watch gets each change but decides whether it is news; only then is the page reported as
    // shown.
    if (self->watch_.engineResponsive(responsive, child_process::now_nanos())) {
        self->report(PageShown{}, "answers again");
    }
}

void PageProcess::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, PageProcess* self) {
    // A commit only informs the watch; a finished load can also lead to a report.
    if (event == WEBKIT_LOAD_COMMITTED) self->watch_.loadCommitted(child_process::now_nanos());
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (self->watch_.loadFinished(child_process::now_nanos())) self->report(PageShown{}, "is shown again");
}

void PageProcess::probeAnswered(int64_t now) {
    if (watch_.probeAnswered(now)) report(PageShown{}, "answers again");
}

void PageProcess::step(int64_t now) {
    const char* uri = webkit_web_view_get_uri(view_);
    // The second argument tells the watch whether the view has an address at all.
    const PageWatch::Steps steps = watch_.poll(now, uri != nullptr && uri[0] != '\0');
    if (steps.reload) webkit_web_view_reload(view_);
    if (steps.probe) {
        // Freed by its callback. The script "0" changes nothing in the page: what counts is that
        // an answer comes, not its value.
        auto* probe = new Probe{self_};
        webkit_web_view_evaluate_javascript(view_, "0", -1, kProbeWorld, nullptr, nullptr, Probe::answered, probe);
    }
    // Reported before the process is ended, because onTerminated only logs an end of our own and
    // counts on this report having gone out.
    if (steps.nowUnresponsive) report(PageUnresponsive{}, "does not answer");
    if (steps.endProcess) webkit_web_view_terminate_web_process(view_);
}

}  // namespace Mirn::Webview
