#pragma once
// Mirn::GuiConsole: the log messages of the running program, kept in memory and shown inside
// the window: a scrolling list (draw) and the newest message on one line (drawLastMessage).
// Attached to the log (attachToLog), it receives every line that is not a repeat of the one
// before; a repeat raises the newest entry's duplicate count instead. At most kCapacity entries
// are kept, oldest dropped first.
//
// Threads: lines arrive from whatever thread logs, while the log holds its own lock; drawing
// runs on the render thread inside the GUI frame. Every operation takes the console's mutex.
// The trap: the log calls in with its lock held, so the console never calls the log while it
// holds its own mutex (the "Clear" button tells the log after unlocking).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utils/log.h"

struct ImFont;

namespace Mirn {

// The message of a log line as the console gets it, without the level tag and the source
// location the log puts in front: "[INFO] src/mirn_ui/render_thread:517 render_thread() First
// frame presented" gives "First frame presented". Also a line that names a tag before its
// location ("[WARN] mcp src/plugin:12:run() ..."). A line of another form comes back whole.
std::string_view console_message_text(std::string_view line);

class GuiConsole {
public:
    static constexpr size_t kCapacity = 5001;
    // At most this many entries either side of the scroll position are laid out per frame.
    static constexpr int32_t kLaidOutAround = 100;

    enum class Kind : int32_t { message = 0, warning = 1, error = 2 };
    struct Entry {
        std::string message;    // the log line behind its level tag ("[INFO] ...")
        std::string timestamp;  // local time, "%Y-%m-%dT%H:%M:%S"
        int32_t count = 0;      // repeats of the message; shown when 2 or more
        Kind kind = Kind::message;
    };

    struct New {
        static GuiConsole create();
    };
    GuiConsole();
    ~GuiConsole();  // detaches from the log when attached
    GuiConsole(GuiConsole&&) noexcept;
    GuiConsole& operator=(GuiConsole&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // Makes this console the log's console (one per process; the last attached wins, and
    // detaching one that was replaced leaves the newer one attached).
    void attachToLog();
    void detachFromLog();

    void addMessage(std::string message, std::string timestamp);
    void addWarning(std::string message, std::string timestamp);
    void addError(std::string message, std::string timestamp);
    // The duplicate count of the newest entry (nothing without entries).
    void setLastCount(int32_t count);
    // Empties the list and tells the log to count the next message afresh (the "Clear" button).
    void clear();

    // The list with its "Copy log to clipboard" and "Clear" buttons, into the current window.
    // A collapsed console (open false) lays out one line only.
    void draw(bool open);
    // The newest entry on one line, as the operator reads it: its count when above 1, then the
    // message without its level tag and source location (console_message_text); the whole line
    // is in its tooltip, the list and the log file.
    void drawLastMessage();

    // The monospace font of the list; null draws with the current font.
    void setFont(ImFont* font);
    // Adds the console's built-in monospace font ("RobotoMono_Regular.ttf", 14 x the GUI scale
    // pixels) to the current ImGui context's font atlas and draws with it. Call once the GUI
    // context exists and before its first frame builds the atlas. The atlas's first font stays
    // the interface font: an empty atlas gets the library's default font first.
    void loadFont();

    // A copy of the entries, oldest first.
    std::vector<Entry> entries() const;
    // Every entry as "time message\n", oldest first (what the copy button puts on the clipboard).
    std::string allText() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
