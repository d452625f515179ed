#include "plugins/halvo/halvo_plugin/project/project_decoder.h"

#include <string_view>

namespace Mirn::halvo_plugin {

void ProjectDecoder::start(std::vector<uint8_t> data) {
    jobs_.start(
        [data = std::move(data)](const std::atomic<bool>& cancelled) {
            Result result;
            const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
            result.project = decode_project(bytes, &result.error, &cancelled);
            return result;
        },
        [](const std::string& reason) { return Result{std::nullopt, "no thread to decode it on: " + reason}; });
}

}  // namespace Mirn::halvo_plugin
