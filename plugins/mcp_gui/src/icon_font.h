#pragma once
// The icon font (Fork Awesome, SIL Open Font License 1.1) embedded in the plug-in image at build
// time from the Debian package fonts-fork-awesome; never copied into the repository.

#include "projs/mirn_mui/src/draw_api.h"

namespace Mirn::McpGui {

Mui::IconFont icon_font();

}  // namespace Mirn::McpGui
