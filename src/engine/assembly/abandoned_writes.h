#pragma once
// A station killed while it replaced a file (its settings, a project) leaves that write's
// temporary file beside the target, usually a whole copy of it. These sweeps clear away those
// whose writers no longer run, never another station's write under way, and say what they did.

#include <string>

namespace Mirn {

// The abandoned writes in `folder`, removed; `what` names the files they were for in the log
// ("settings", "project"). An empty folder is not looked at.
void remove_abandoned_writes(const std::string& folder, const char* what);

}  // namespace Mirn
