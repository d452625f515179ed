/*
 * Combines a one-use allowance from the operator's last action with a sliding list of opening
 * times, and gathers the refusals until refusalReport, polled with the current time, finds a line
 * due.
 */
#include "plugins/webview/child_process/pop_up_gate.h"

namespace Mirn::Webview {
namespace {

constexpr int64_t kMinute = 60'000'000'000;

}  // namespace

void PopUpGate::operatorAction(int64_t now) { allowedUntil_ = now + kActionLifetime; }

bool PopUpGate::admit(int64_t now) {
    while (!opened_.empty() && now - opened_.front() >= kMinute) opened_.pop_front();
    const bool allowed = allowedUntil_ && now <= *allowedUntil_;
    // Used up even when the minute's limit refuses the request, so an old press cannot open a
    // window once the list has room again.
    allowedUntil_.reset();
    if (allowed && static_cast<int32_t>(opened_.size()) < kPerMinute) {
        opened_.push_back(now);
        return true;
    }
    if (refused_ == 0) firstRefusal_ = now;
    ++refused_;
    lastRefusal_ = now;
    return false;
}

std::optional<std::string> PopUpGate::refusalReport(int64_t now, const std::string& address) {
    if (refused_ == 0) return std::nullopt;
    // Both times must still be short to hold the line back: steady refusals never reach the quiet
    // second, but the 10 s limit reports them.
    if (now - lastRefusal_ < kQuietEndsBurst && now - firstRefusal_ < kLongestBurstReport) return std::nullopt;
    std::string line = "Refused " + std::to_string(refused_) + (refused_ == 1 ? " pop-up" : " pop-ups") +
                       " of the page " + address + ": a page opens one per press of the operator's, at most " +
                       std::to_string(kPerMinute) + " a minute";
    refused_ = 0;
    return line;
}

}  // namespace Mirn::Webview
