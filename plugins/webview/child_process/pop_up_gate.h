#pragma once
// Which of a page's requests for a new window (window.open, a link or form with a new-window
// target) the view carries out by starting the desktop's browser. Each one started is a program
// and a window over the operator's screen, so the page gets them only for the operator's own
// actions, and few:
//  - an action of the operator's that reached the page (a button press or a key press, not its
//    release or repeats) lets the page's first request within the next 5 s through: a flag, not
//    a count, so the handlers of one click that ask for 400 get the first and none of the others;
//  - at most 5 are opened in any 60 s, whatever the actions: an operator follows links one at a
//    time, and a stuck key or a page that turns every click into a pop-up must not fill the
//    desktop while he drives a machine.
// The rest are refused and counted; the count goes out as one line per burst (once no request
// was refused for 1 s, or every 10 s while the refusals go on), never one line per refusal.
//
// Times are nanoseconds of one monotonic clock. No engine calls here; main thread only.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace Mirn::Webview {

class PopUpGate {
public:
    static constexpr int64_t kActionLifetime = 5'000'000'000;  // ns an action's allowance waits for its pop-up
    static constexpr int32_t kPerMinute = 5;                   // windows opened in any 60 s at most
    static constexpr int64_t kQuietEndsBurst = 1'000'000'000;  // ns without a refusal: the burst is over
    static constexpr int64_t kLongestBurstReport = 10'000'000'000;  // ns: a burst that goes on is told this often

    // The operator pressed a button or a key on the page.
    void operatorAction(int64_t now);
    // Whether the page may open a new window now. The request uses the last action's allowance
    // up either way; a no is counted.
    bool admit(int64_t now);

    // The line on the refusals of the burst that is over at `now` (or that has gone on for
    // 10 s), naming `address`, the page's; nothing when none is due.
    std::optional<std::string> refusalReport(int64_t now, const std::string& address);

private:
    std::optional<int64_t> allowedUntil_;  // the unused allowance of the last action
    std::deque<int64_t> opened_;           // times of the windows opened within the last 60 s
    int64_t refused_ = 0;                  // refusals not yet reported
    int64_t firstRefusal_ = 0, lastRefusal_ = 0;
};

}  // namespace Mirn::Webview
