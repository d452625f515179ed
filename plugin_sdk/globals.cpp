#include "plugin_sdk/globals.h"

namespace Mirn::Sdk {
namespace {
MirnPluginGlobalFunctions_s* table = nullptr;
}

void set_global_functions(MirnPluginGlobalFunctions_s* t) { table = t; }
MirnPluginGlobalFunctions_s* global_functions() { return table; }

}  // namespace Mirn::Sdk
