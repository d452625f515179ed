#pragma once
// The fake host's link, streamer, project and text-input functions (fake_host_links.cpp), filled
// into its records by fake_host.cpp. Every call is logged with its arguments.

#include <cstdint>
#include <string>

#include "plugin_api/mirn_plugin_api.h"

namespace Mirn::Test {

class FakeHost;
FakeHost& current_fake_host();  // the host whose phase runs on this thread
// The size-query text convention: a null buffer reports length + 1, else a copy ending in a zero.
bool size_query_text(const std::string& text, char* buf, int32_t* len);

void fill_link_functions(MirnPluginUpdateParams& r);
void fill_gui_link_functions(MirnPluginGuiParams& r);
// Scene-parameter kinds 9 (link index of an id), 10 (id at an index) and 30 (encryption switch):
// true with *status when `first` is one of them.
bool link_scene_param(void* first, int32_t* status);

}  // namespace Mirn::Test
