/*
 * Holds one origin and, by kind index, what was asked and how often it was repeated. A request
 * first goes through shown, which calls finish when the origin changes, so the old page's repeats
 * come out ahead of the new request.
 */
#include "plugins/webview/child_process/page_request_tally.h"

#include <limits>

#include "plugins/webview/ipc_message/origins.h"

namespace Mirn::Webview {

std::vector<PageRequest> PageRequestTally::asked(const PageRequestKind& kind, std::string_view address) {
    std::vector<PageRequest> out = shown(address);
    const size_t k = kind.index();
    if (!asked_[k]) {
        asked_[k] = kind;
        out.push_back(PageRequest{kind, origin_, 0});
    } else if (repeats_[k] < std::numeric_limits<uint32_t>::max()) {
        // Stops at the largest uint32_t: a wrap to 0 would make finish leave the repeats out.
        ++repeats_[k];
    }
    return out;
}

std::vector<PageRequest> PageRequestTally::shown(std::string_view address) {
    std::string origin = page_origin(address);
    if (origin == origin_) return {};
    // Must run before origin_ changes, because finish labels the counts with it.
    std::vector<PageRequest> out = finish();
    origin_ = std::move(origin);
    return out;
}

std::vector<PageRequest> PageRequestTally::finish() {
    std::vector<PageRequest> out;
    for (size_t k = 0; k < kKinds; ++k) {
        if (repeats_[k] > 0) out.push_back(PageRequest{*asked_[k], origin_, repeats_[k]});
    }
    asked_ = {};
    repeats_ = {};
    return out;
}

}  // namespace Mirn::Webview
