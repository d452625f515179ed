#pragma once
// The host side that the shared-data tests give their plug-ins: named data in a map (publish and
// query with the host's semantics: a copy of the bytes, query results 0 to 3) and probe plug-in
// images loaded with dlopen, each driven by text commands through an update record whose
// publish_data and query_data reach that map. One map per process, like the host's.
#include <cstdint>
#include <string>
#include <vector>

#include "plugin_api/mirn_plugin_api.h"
#include "plugin_sdk/shared_record.h"

namespace Mirn::Sdk::test {

// The map's functions, as the host's slots hold them.
HostNamedData named_data_host();
void named_data_publish(const std::string& key, const std::vector<uint8_t>& bytes);
void named_data_clear();
// An update record with only the named data functions filled (both can be left out).
MirnPluginUpdateParams update_record(bool withNamedData = true);

// One loaded probe image (tests/plugin_sdk/plugins/shared_probe.cpp).
class ProbeImage {
public:
    explicit ProbeImage(const std::string& path);
    ~ProbeImage();  // drops the image's state, then unloads it
    ProbeImage(const ProbeImage&) = delete;
    ProbeImage& operator=(const ProbeImage&) = delete;
    explicit operator bool() const { return handle_ != nullptr; }
    std::string operator()(const std::string& command, bool withNamedData = true);

private:
    using CommandFn = int (*)(const MirnPluginUpdateParams*, const char*, char*, int);
    void* handle_ = nullptr;
    CommandFn command_ = nullptr;
};

}  // namespace Mirn::Sdk::test
