#pragma once
// Which of the requests a page makes that the view answers itself (PageRequest: printing, script
// dialogs, the colour chooser) are told, and when. The first of each kind from a
// page is told at once, with the page's origin; the ones after it are counted, and their number
// is told once the page is left (a page of another origin is shown) or the view ends. A page is
// its origin, so a page that asks from a timer every millisecond, or reloads itself to ask
// again, makes one line per kind and not thousands.
//
// No engine calls here; main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/webview/ipc_message/messages.h"

namespace Mirn::Webview {

class PageRequestTally {
public:
    // A request of `kind` from the page at `address`: what to tell now (the repeats of the page
    // before, when this one is of another origin, then this one when it is the first of its kind).
    std::vector<PageRequest> asked(const PageRequestKind& kind, std::string_view address);
    // The page at `address` is shown: the repeats of the page before, when it was of another origin.
    std::vector<PageRequest> shown(std::string_view address);
    // The view ends: the repeats of its page.
    std::vector<PageRequest> finish();

private:
    static constexpr size_t kKinds = std::variant_size_v<PageRequestKind>;
    std::string origin_;                // of the page the counts are of
    std::array<std::optional<PageRequestKind>, kKinds> asked_;  // the kinds the page asked for (and was told), by index
    std::array<uint32_t, kKinds> repeats_{};
};

}  // namespace Mirn::Webview
