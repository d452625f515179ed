#pragma once
// The core's entry and the render thread of mirn_ui.

#include <atomic>
#include <string>
#include <vector>

namespace Mirn {

class Engine;
struct CommandLineSwitches;

// What mirn_main hands the render thread; lives until the thread is joined.
struct RenderThreadStart {
    Engine* engine = nullptr;
    const CommandLineSwitches* switches = nullptr;
    const std::vector<std::string>* args = nullptr;
    std::atomic<bool>* running = nullptr;
    std::string startupProject;  // absolute; empty: none
};

// The render thread's body: start-up, the frame loop, the engine's shutdown; clears `running`
// as its very last action.
void render_thread(RenderThreadStart& start);

// A path from the command line made absolute against the working directory at start, before
// the engine moves the working directory to the program's folder.
std::string absolute_from_start_directory(const std::string& path);

}  // namespace Mirn

// The core's entry: called once, on the thread that will own the window. Returns the program's
// exit status: 0 after a run, 1 when the engine could not be created (no display, no graphics).
int mirn_main(int argc, const char* const* argv);
