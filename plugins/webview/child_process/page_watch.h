#pragma once
// Keeps the page of the view alive: what the child does when the engine ends the page's web
// process (a crash, more memory than the view's limit, or the child's own end of a page that
// stopped answering) and when the page stops answering. The engine tells it what happened and
// asks it each loop step what to do; it answers with the reload and the end of an unanswering
// process, at the times a bounded back-off gives:
//  - a page whose process ended is reloaded at once the first time, then after 1, 2, 4 ... s up
//    to 30 s while it keeps failing within a minute of its last reload; a page that stayed well
//    for a minute starts again from "at once";
//  - the page is asked for an answer (a script that does nothing) every 2 s; one that has not
//    answered within 5 s (or that the engine reports unanswering) counts as unresponsive, and
//    its process is ended if it still does not answer 5 s later;
//  - the asking begins once a load has committed, that is once a web process holds the page:
//    before that the process is still starting (seconds on a busy machine), and a start
//    counted as not answering would be reported to the operator and ended, and its reload
//    would start that slow start again.
// Times are nanoseconds of one monotonic clock. No engine calls here; main thread only.

#include <cstdint>
#include <optional>

namespace Mirn::Webview {

enum class PageEnd { Crashed, OverMemoryLimit, EndedByUs };

class PageWatch {
public:
    struct Steps {
        bool reload = false;         // load the page again now
        bool endProcess = false;     // end the page's web process (it does not answer)
        bool probe = false;          // ask the page for an answer now
        bool nowUnresponsive = false;  // the page just became unresponsive: report it
    };

    // The engine ended the page's web process.
    void processEnded(PageEnd why, int64_t now);
    // The engine says whether the page's process answers input. This and probeAnswered return
    // true when a page reported unresponsive answers again (report it shown).
    bool engineResponsive(bool responsive, int64_t now);
    // The answer to the last probe arrived.
    bool probeAnswered(int64_t now);
    // A load committed: the page's web process holds the page, and from now on it is asked.
    void loadCommitted(int64_t now);
    // A page (the first, or a reload) finished loading: true when it ends a fault, so that the
    // page can be reported shown again.
    bool loadFinished(int64_t now);
    // What to do at `now`; `pageLoaded`: a page is there to probe.
    Steps poll(int64_t now, bool pageLoaded);

    // The delay before the reload of the current fault, nanoseconds.
    int64_t reloadDelay() const;

private:
    bool becameResponsive();

    int32_t faults_ = 0;              // failures in a row (reset after a minute of health)
    std::optional<int64_t> reloadAt_;  // a reload waiting for its time
    std::optional<int64_t> lastReload_;
    bool recovering_ = false;  // a fault is not over until a page finished loading
    bool committed_ = false;   // a web process holds the page (none at the start, after an end)
    std::optional<int64_t> probeSentAt_;
    int64_t nextProbe_ = 0;
    std::optional<int64_t> unresponsiveSince_;
    bool unresponsiveReported_ = false;
    bool engineUnresponsive_ = false;
    bool ending_ = false;  // the process was asked to end; its end is ours
};

}  // namespace Mirn::Webview
