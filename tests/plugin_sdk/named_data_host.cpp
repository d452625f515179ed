/*
 * Keeps published bytes in a map by key and offers it in two forms: typed functions for code in
 * this binary, and the same functions cast into the slots of an update record. ProbeImage builds
 * such a record for a command and passes it to the loaded image, so separately loaded images meet
 * in one map. The pointer a query gives points into the stored bytes, so a clear or a new publish
 * under that key can end it.
 */
#include "named_data_host.h"

#include <dlfcn.h>

#include <cstring>
#include <map>

namespace Mirn::Sdk::test {

namespace {

// Never destroyed: records published here are reachable until the process ends, as in the host.
std::map<std::string, std::vector<uint8_t>>& named_data() {
    static auto* data = new std::map<std::string, std::vector<uint8_t>>();
    return *data;
}

void publish(const char* key, const void* data, int32_t length) {
    if (key == nullptr || data == nullptr || length < 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    named_data()[key].assign(bytes, bytes + length);
}

int32_t query(const char* key, MirnPluginQueryInfo* info, const void** data, int32_t expectedLength) {
    if (key == nullptr || data == nullptr) return 3;
    auto it = named_data().find(key);
    if (it == named_data().end()) return 1;
    // With -1 a record of any length matches; asking for 3 bytes of a 4-byte record gives 2 and
    // leaves *data as it was.
    if (expectedLength != -1 && expectedLength != static_cast<int64_t>(it->second.size())) return 2;
    if (info != nullptr) *info = MirnPluginQueryInfo{};
    *data = it->second.data();
    return 0;
}

}  // namespace

HostNamedData named_data_host() { return HostNamedData{&publish, &query}; }

void named_data_publish(const std::string& key, const std::vector<uint8_t>& bytes) { named_data()[key] = bytes; }

void named_data_clear() { named_data().clear(); }

MirnPluginUpdateParams update_record(bool withNamedData) {
    MirnPluginUpdateParams params;
    std::memset(&params, 0, sizeof params);
    if (withNamedData) {
        params.publish_data = reinterpret_cast<MirnPluginHostFn>(&publish);
        params.query_data = reinterpret_cast<MirnPluginHostFn>(&query);
    }
    return params;
}

ProbeImage::ProbeImage(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) command_ = reinterpret_cast<CommandFn>(dlsym(handle_, "sdk_probe_command"));
    // An image without the command function is unloaded again, so a set handle_ implies a set
    // command_.
    if (command_ == nullptr && handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

ProbeImage::~ProbeImage() {
    // The image's own code has to destroy its state, so drop_all must run before dlclose takes
    // that code away.
    if (handle_ == nullptr) return;
    (*this)("drop_all");
    dlclose(handle_);
}

std::string ProbeImage::operator()(const std::string& command, bool withNamedData) {
    const MirnPluginUpdateParams params = update_record(withNamedData);
    char out[4096] = {};
    command_(&params, command.c_str(), out, sizeof out);
    return out;
}

}  // namespace Mirn::Sdk::test
