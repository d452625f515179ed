#pragma once
// The browser engine of webview_child: one WebKitGTK view in a GTK off-screen window. Its
// premultiplied BGRA surface is read after each damage and painted into the PaintTarget; input
// arrives as synthetic GDK events (pointer, wheel, keys with the virtual-key codes translated
// to key values, characters as the key values of their code points); an open <select> list is
// drawn here as the view's pop-up and picked by clicks on it. The page's console lines reach
// the bridge from the console extension with the engine's own source address and line
// (page_console.h); the cursor shape is read from the view's window after each input and loop
// step. A key that types text is pressed with its character (the station's key press and the
// character event that follows it make one key press of the page), held until its release, and
// pressed again without a release for each repeat, so the page sees one keydown, repeats marked
// as such and one keyup. The page's web process is held to the memory limit and watched
// (page_process.h): a process that ends or stops answering is reported and the page reloaded.
//
// What a page may do: pop-ups and new windows are never made, their http(s) addresses go to the
// desktop's browser, one for each button or key press of the operator's on the page and a few a
// minute (pop_up_gate.h), the refused ones counted in one line on standard error; file:
// addresses load only when the plug-in navigates there (or from a file: page), downloads and
// file choosers are refused, camera and microphone only for trusted origins, which alone get the
// layout client script; TLS errors are accepted for localhost only, with the certificate of a
// connection of the child's own straight to a loopback address and once per host and navigation
// (pages of this machine never go through a proxy). The engine's own windows
// never open: printing and the colour chooser are refused, full screen is off, an alert is
// dismissed, a confirmation and a prompt are answered Cancel and the question before leaving
// Stay (Leave when the plug-in navigates, reloads or closes the view), each kind told once per
// page (page_request_tally.h); a right click opens no menu and a <datalist> does not exist. The
// engine's own inspector server stays off.
//
// Needs a display (gtk_init_check); GTK and WebKit headers stay in the .cpp files of this folder.
// Main thread only; its callbacks run inside doMessageLoopWork().

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/webview/child_process/browser_engine.h"

namespace Mirn::Webview {

class Bridge;

struct WebKitOptions {
    std::string dataFolder;                   // cache and cookies; empty: nothing kept on disk
    std::vector<std::string> trustedOrigins;  // "scheme://host[:port]"
    std::string layoutClientScript;           // for trusted origins at document start; may be empty
    uint32_t memoryLimitMb = 2048;            // of the page's web process (and the network process)
    std::string extensionFolder;              // the console extension's; empty: no console lines
};

class WebKitEngine final : public BrowserEngine {
public:
    struct New {
        // Empty (reason on standard error) when GTK cannot open the display.
        static std::unique_ptr<WebKitEngine> create(Bridge& bridge, const WebKitOptions& options);
    };
    ~WebKitEngine() override;

    // Deletes every cookie whose name is not one of the kept four, waiting (engine steps) up to
    // `seconds` for the store. False when the store did not answer in time.
    bool cleanCookies(double seconds);

    bool createBrowser(const char* address, PaintTarget& target) override;
    void closeBrowser() override;
    void doMessageLoopWork() override;

    void reload() override;
    void reloadIgnoreCache() override;
    void goBack() override;
    void goForward() override;
    void loadUrl(const char* address) override;
    void zoom(ZoomCommand command) override;
    double zoomLevel() override;
    void setFocus(bool focus) override;
    void wasResized() override;
    void invalidate(PaintElement type) override;

    void sendMouseMove(const BrowserMouseEvent& event, bool mouseLeave) override;
    void sendMouseClick(const BrowserMouseEvent& event, MouseButtonType button, bool mouseUp,
                        int32_t clickCount) override;
    void sendMouseWheel(const BrowserMouseEvent& event, int32_t deltaX, int32_t deltaY) override;
    void sendKey(const BrowserKeyEvent& event) override;

    struct Impl;

private:
    explicit WebKitEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn::Webview
