/*
 * Calls made through the BrowserEngine interface turn into text in call order, so a test can drive
 * the child's code and compare what it asked for with a list of expected lines. Apart from
 * doMessageLoopWork and zoomLevel, each override appends one line to calls, and take hands that
 * list over and starts an empty one. Key and click calls also store their full event, because
 * their lines leave out part of it. Nothing is drawn or loaded.
 */
#pragma once
// A browser engine that records every call of the browser loop and the render handler as a
// line of text, for the tests of what the child asks of its engine.

#include <string>
#include <vector>

#include "plugins/webview/child_process/browser_engine.h"

namespace Mirn::Webview {

class RecordingEngine final : public BrowserEngine {
public:
    // Emptied by take; keys, clickCounts and clickEvents are not, so those three keep growing for
    // the life of the object.
    std::vector<std::string> calls;
    std::vector<BrowserKeyEvent> keys;
    std::vector<int32_t> clickCounts;
    std::vector<BrowserMouseEvent> clickEvents;
    double level = 0;

    // Reports success without touching the paint target.
    bool createBrowser(const char* address, PaintTarget&) override {
        calls.push_back(std::string("create ") + address);
        return true;
    }
    void closeBrowser() override { calls.push_back("close"); }
    // Left out of the record so that pumping the loop adds no lines between the calls under test.
    void doMessageLoopWork() override {}
    void reload() override { calls.push_back("reload"); }
    void reloadIgnoreCache() override { calls.push_back("reload ignoring cache"); }
    void goBack() override { calls.push_back("back"); }
    void goForward() override { calls.push_back("forward"); }
    void loadUrl(const char* address) override { calls.push_back(std::string("load ") + address); }
    void zoom(ZoomCommand c) override {
        calls.push_back("zoom " + std::to_string(static_cast<int>(c)));
        // Any command but In and Out adds -level, which brings the level back to 0: from 2, 2 +
        // -2.
        level += c == ZoomCommand::In ? 1 : c == ZoomCommand::Out ? -1 : -level;
    }
    double zoomLevel() override { return level; }
    void setFocus(bool focus) override { calls.push_back(focus ? "focus" : "blur"); }
    void wasResized() override { calls.push_back("resized"); }
    void invalidate(PaintElement type) override {
        calls.push_back(type == PaintElement::View ? "invalidate view" : "invalidate popup");
    }
    void sendMouseMove(const BrowserMouseEvent& e, bool leave) override {
        calls.push_back("move " + std::to_string(e.x) + "," + std::to_string(e.y) + " flags " + std::to_string(e.modifiers) +
                        (leave ? " leave" : ""));
    }
    void sendMouseClick(const BrowserMouseEvent& e, MouseButtonType button, bool up, int32_t count) override {
        calls.push_back("click " + std::to_string(static_cast<int>(button)) + (up ? " up" : " down") + " count " +
                        std::to_string(count) + " flags " + std::to_string(e.modifiers));
        clickCounts.push_back(count);
        clickEvents.push_back(e);
    }
    void sendMouseWheel(const BrowserMouseEvent&, int32_t dx, int32_t dy) override {
        calls.push_back("wheel " + std::to_string(dx) + "," + std::to_string(dy));
    }
    void sendKey(const BrowserKeyEvent& e) override {
        calls.push_back("key");
        keys.push_back(e);
    }
    // The calls recorded since the last take.
    std::vector<std::string> take() {
        // Swapping with an empty vector returns the lines and clears the member in one step.
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

}  // namespace Mirn::Webview
