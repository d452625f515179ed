#pragma once
// The page's web process as webview_child watches it: the engine's ends of it (a crash, or more
// memory than the view's limit, which the engine's memory-pressure settings enforce), the
// engine's word that it stopped answering input and the child's own probe (a script that does
// nothing, in a script world of its own, every 2 s), and what follows from them by the
// PageWatch's rules (page_watch.h): each fault is one line on standard error naming the page and
// one PageState reply, the page is reloaded after the back-off, an unanswering process is ended,
// and a page that is back is reported shown.
//
// Made with the view, before it loads anything; main thread only (the engine's signals and
// probe answers come inside the loop's engine steps).

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>

#include "plugins/webview/child_process/page_watch.h"
#include "plugins/webview/ipc_message/messages.h"

namespace Mirn::Webview {

class Bridge;

// The settings that hold a web process to `limitMb`: the engine ends it there (measured twice a
// second) after trying to give memory back from a third of it on. Free with
// webkit_memory_pressure_settings_free.
WebKitMemoryPressureSettings* page_memory_settings(uint32_t limitMb);

class PageProcess {
public:
    PageProcess(Bridge& bridge, WebKitWebView* view, uint32_t memoryLimitMb);
    ~PageProcess();
    PageProcess(const PageProcess&) = delete;
    PageProcess& operator=(const PageProcess&) = delete;

    // One step of the loop: reloads, probes and ends what the watch says now.
    void step(int64_t now);

    struct Probe;

private:
    static void onTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, PageProcess* self);
    static void onResponsive(GObject* view, GParamSpec*, PageProcess* self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, PageProcess* self);
    void probeAnswered(int64_t now);
    void report(const PageCondition& condition, const char* what);
    const char* address() const;

    Bridge& bridge_;
    WebKitWebView* view_;
    uint32_t memoryLimitMb_;
    PageWatch watch_;
    std::shared_ptr<PageProcess*> self_;  // the probe's way back; null once this is gone
};

}  // namespace Mirn::Webview
