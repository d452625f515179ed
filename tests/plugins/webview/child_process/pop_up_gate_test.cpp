// The rules for a page's new windows, on a clock of the test's own: one for each press of the
// operator's (the first request within 5 s of it), five in any minute at most, the refusals told
// in one line per burst.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/webview/child_process/pop_up_gate.h"

namespace Mirn::Webview::PopUpGateTest {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kS = 1000 * kMs;

// What a page asks for: `requests` at `at` (1 ms apart), after a press at `pressAt` (none: -1).
struct Ask {
    int64_t pressAt;
    int64_t at;
    int requests;
};

TEST(WebviewPopUpGate, OneWindowPerPressOfTheOperatorsAndFiveAMinute) {
    struct Case {
        const char* name;
        std::vector<Ask> asks;
        std::vector<int> opened;  // per ask
    };
    const std::vector<Case> cases = {
        {"no press, no window", {{-1, 10 * kS, 3}}, {0}},
        {"one press asking for 400 gets one", {{10 * kS, 10 * kS + 20 * kMs, 400}}, {1}},
        {"the press's allowance waits 5 s", {{10 * kS, 15 * kS, 1}}, {1}},
        {"and no longer", {{10 * kS, 15 * kS + 1, 1}}, {0}},
        {"a second press later: a second window", {{10 * kS, 10 * kS, 400}, {12 * kS, 12 * kS, 400}}, {1, 1}},
        {"two presses before the page asks: still one",
         {{10 * kS, 10 * kS + 1, 0}, {10 * kS + 2, 10 * kS + 3, 2}},
         {0, 1}},
        {"a press's first request uses it up, even when the minute refuses it",
         {{0, 0, 1}, {1 * kS, 1 * kS, 1}, {2 * kS, 2 * kS, 1}, {3 * kS, 3 * kS, 1}, {4 * kS, 4 * kS, 1},
          {58 * kS, 58 * kS, 1}, {-1, 60 * kS + 500 * kMs, 1}, {61 * kS, 61 * kS, 1}},
         {1, 1, 1, 1, 1, 0, 0, 1}},
        {"five a minute, the sixth after the first has aged a minute",
         {{0, 0, 9}, {10 * kS, 10 * kS, 9}, {20 * kS, 20 * kS, 9}, {30 * kS, 30 * kS, 9}, {40 * kS, 40 * kS, 9},
          {50 * kS, 50 * kS, 9}, {59 * kS, 59 * kS, 9}, {60 * kS, 60 * kS, 9}},
         {1, 1, 1, 1, 1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PopUpGate gate;
        std::vector<int> opened;
        for (const Ask& ask : c.asks) {
            if (ask.pressAt >= 0) gate.operatorAction(ask.pressAt);
            int n = 0;
            for (int i = 0; i < ask.requests; ++i) n += gate.admit(ask.at + i * kMs) ? 1 : 0;
            opened.push_back(n);
        }
        EXPECT_EQ(opened, c.opened);
    }
}

TEST(WebviewPopUpGate, RefusalsAreToldInOneLinePerBurst) {
    PopUpGate gate;
    const std::string page = "http://127.0.0.1:1/page";
    EXPECT_EQ(gate.refusalReport(0, page), std::nullopt) << "nothing refused";
    // One press asking for 400 within 40 ms: one line, a second after the last refusal.
    gate.operatorAction(0);
    for (int i = 0; i < 400; ++i) gate.admit(i * 100'000);
    const int64_t last = 399 * 100'000;
    for (int64_t t = 0; t < last + kS; t += 10 * kMs) EXPECT_EQ(gate.refusalReport(t, page), std::nullopt) << t;
    EXPECT_EQ(gate.refusalReport(last + kS, page),
              "Refused 399 pop-ups of the page " + page + ": a page opens one per press of the operator's, at most 5 a minute");
    EXPECT_EQ(gate.refusalReport(last + 2 * kS, page), std::nullopt) << "told once";

    // Refusals that never pause for a second: a line every 10 s, each with its own count.
    std::vector<std::string> lines;
    const int64_t start = 100 * kS;
    for (int64_t t = start; t < start + 25 * kS; t += 500 * kMs) {
        gate.admit(t);
        if (std::optional<std::string> line = gate.refusalReport(t, page)) lines.push_back(*line);
    }
    if (std::optional<std::string> line = gate.refusalReport(start + 26 * kS, page)) lines.push_back(*line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Refused 21 pop-ups ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Refused 21 pop-ups ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("Refused 8 pop-ups ", 0), 0u) << lines[2];
    gate.admit(200 * kS);
    EXPECT_EQ(gate.refusalReport(202 * kS, page).value_or("").rfind("Refused 1 pop-up of ", 0), 0u);
}

}  // namespace
}  // namespace Mirn::Webview::PopUpGateTest
