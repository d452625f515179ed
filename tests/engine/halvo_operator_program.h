#pragma once
// The Halvo operator's program for the end-to-end tests: the deployment's credentials in
// mirn_ui's per-user folder, its private runtime and temporary folders, the service's address,
// and halvo_plugin.so with the driver test plug-in in a plug-in folder of the settings.

#include <optional>
#include <string>

#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "utils/uuid.h"

namespace Mirn::TestUtil {

class HalvoOperatorProgram : public MirnUi {
protected:
    // Fatal failures end the caller's step (ASSERT_NO_FATAL_FAILURE).
    void prepareOperatorProgram(const std::string& serviceAddress, bool hideGui);
    // The plug-in folder, for more plug-ins beside the two.
    std::string pluginFolder() const { return root_ + "/plugins/"; }
    // A scene with the driver entity asking for "Zeta" and, when given, a remote streamer of
    // that id.
    static Config::ProjectSettings driverProject(const std::optional<Uuid>& streamer);
};

}  // namespace Mirn::TestUtil
