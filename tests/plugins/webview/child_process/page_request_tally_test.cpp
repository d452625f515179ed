// What the view tells of the requests a page makes that it answers itself: the first of each
// kind per page (its origin) at once, the count of the rest when the page is left or the view
// ends.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugins/webview/child_process/page_request_tally.h"

namespace Mirn::Webview {
namespace {

// One step: a request of `kind` from the page at `address`, a page shown (no kind), or the
// view's end (no kind, no address).
struct Step {
    std::optional<PageRequestKind> kind;
    std::optional<std::string> address;
};
Step ask(PageRequestKind kind, const std::string& address) { return {kind, address}; }
Step show(const std::string& address) { return {std::nullopt, address}; }
const Step kEnd{};

TEST(WebviewPageRequestTally, TheFirstOfEachKindPerPageAtOnceTheRestCountedUntilThePageIsLeft) {
    const std::string a = "http://a.example:8080", b = "https://b.example";
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<PageRequest> told;
    };
    const std::vector<Case> cases = {
        {"one of each kind, each told",
         {ask(PrintDialog{}, a + "/p"), ask(AlertDialog{}, a + "/p"), ask(ColorChooser{}, a + "/p"), kEnd},
         {{PrintDialog{}, a, 0}, {AlertDialog{}, a, 0}, {ColorChooser{}, a, 0}}},
        {"repeats counted, told at the view's end",
         {ask(AlertDialog{}, a + "/p"), ask(AlertDialog{}, a + "/p"), ask(AlertDialog{}, a + "/p"), kEnd},
         {{AlertDialog{}, a, 0}, {AlertDialog{}, a, 2}}},
        {"a page of the same origin (a reload, another path, the host in capitals) is the same page",
         {ask(ConfirmDialog{}, a + "/p"), show(a + "/p"), show("HTTP://A.example:8080/q"),
          ask(ConfirmDialog{}, a + "/q"), kEnd},
         {{ConfirmDialog{}, a, 0}, {ConfirmDialog{}, a, 1}}},
        {"another origin's page: the repeats of the one before, then its own first",
         {ask(PromptDialog{}, a + "/p"), ask(PromptDialog{}, a + "/p"), show(b + "/"), ask(PromptDialog{}, b + "/"),
          kEnd},
         {{PromptDialog{}, a, 0}, {PromptDialog{}, a, 1}, {PromptDialog{}, b, 0}}},
        {"a request of a new origin's page before it is seen shown",
         {ask(ColorChooser{}, a + "/p"), ask(ColorChooser{}, a + "/p"), ask(ColorChooser{}, b + "/x")},
         {{ColorChooser{}, a, 0}, {ColorChooser{}, a, 1}, {ColorChooser{}, b, 0}}},
        {"no repeats, nothing more to tell",
         {ask(BeforeUnloadDialog{}, a + "/p"), show(b + "/"), kEnd},
         {{BeforeUnloadDialog{}, a, 0}}},
        {"a page without an origin is named by its scheme",
         {ask(AlertDialog{}, "file:///home/x/page.html"), ask(AlertDialog{}, "file:///home/x/other.html"), kEnd},
         {{AlertDialog{}, "file:", 0}, {AlertDialog{}, "file:", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageRequestTally tally;
        std::vector<PageRequest> told;
        for (const Step& step : c.steps) {
            std::vector<PageRequest> now = step.kind      ? tally.asked(*step.kind, *step.address)
                                           : step.address ? tally.shown(*step.address)
                                                          : tally.finish();
            told.insert(told.end(), now.begin(), now.end());
        }
        EXPECT_EQ(told, c.told);
    }
}

}  // namespace
}  // namespace Mirn::Webview
