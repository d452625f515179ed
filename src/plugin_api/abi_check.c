/* Compiles the plug-in interface as C, the language plug-ins may be written in: the header's
 * layout checks then hold for a C compiler as well as for the host's C++. */
#include "plugin_api/mirn_plugin_api.h"

int32_t mirn_plugin_api_version(void) { return MIRN_PLUGIN_API_VERSION; }
