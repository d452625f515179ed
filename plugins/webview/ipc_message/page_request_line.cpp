/*
 * Builds the line for a PageRequest, taking its words from a table indexed by the position of the
 * request's kind.
 */
#include "plugins/webview/ipc_message/page_request_line.h"

#include <iterator>

#include "utils/str.h"

namespace Mirn::Webview {
namespace {

struct Wording {
    const char* what;
    const char* answer;
};

// In the order of PageRequestKind's alternatives.
constexpr Wording kWordings[] = {
    {"a print dialog", "refused"},
    {"an alert", "dismissed"},
    {"a confirmation", "answered Cancel"},
    {"a prompt", "answered Cancel"},
    {"a question before leaving", "answered Stay"},
    {"a colour chooser", "refused"},
};
// Catches an alternative added without its row; a mere reordering still compiles and would pair
// kinds with the wrong words.
static_assert(std::size(kWordings) == std::variant_size_v<PageRequestKind>);

}  // namespace

std::string page_request_line(const PageRequest& request) {
    const Wording& w = kWordings[request.kind.index()];
    const std::string page = "The web view's page " + printable_line(request.origin) + " asked for " + w.what;
    if (request.repeats == 0) {
        return page + ": " + w.answer + " (a web view opens no window of its own; repeats are counted)";
    }
    // With repeats at 1 and an alert this ends "asked for an alert 1 more time: dismissed each
    // time".
    return page + " " + std::to_string(request.repeats) + (request.repeats == 1 ? " more time: " : " more times: ") +
           w.answer + " each time";
}

}  // namespace Mirn::Webview
