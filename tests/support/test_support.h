#pragma once
// Helpers shared by the test executables.

#include <functional>
#include <string>

namespace Mirn::TestUtil {

// A fresh folder under the process's test root, removed when the process ends.
std::string make_temp_dir(const char* name);

// The per-process test root; LOCALAPPDATA points at <root>/localappdata/.
const std::string& test_root();

// Whole file as text; empty when missing.
std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);

// Polls `condition` every 50 ms for up to `seconds`; its last answer.
bool wait_for(const std::function<bool()>& condition, double seconds);

// The calling thread plays the render thread from here on (names it once; later calls on the
// same thread do nothing). Render-thread-only code checks the role.
void ensure_render_thread();

// The VmFlags of the mapping of this process that holds `address` ("rd wr mr mw me dd ac"), as
// /proc/self/smaps shows them; empty when no mapping holds it.
std::string vm_flags_of(const void* address);

}  // namespace Mirn::TestUtil
