// Host function: a plug-in's own data blocks in the raw recording of its entity. Each block is
// stamped on arrival and carries the CRC-32 of the entity's type id as its kind, the key under
// which the recorded-data playback hands it back to the plug-in.

#include <cstdint>
#include <string_view>

#include "entity/plugin_entity/plugin_api_state.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "processing/raw_recorder/raw_recorder.h"
#include "processing/raw_recorder/raw_recorder_api.h"
#include "utils/plain/crc32.h"
#include "utils/log.h"

namespace Mirn::plugin_host {

void write_raw_recording_data(const void* data, uint32_t size) {
    PluginEntity* entity = caller();
    if (entity == nullptr || size == 0 || data == nullptr) return;
    PluginApiState& state = entity->apiState();
    if (!state.rawRecorder) return;
    if (size > static_cast<uint32_t>(INT32_MAX)) {
        MIRN_LOG_WARN("Plugin recording data of %u bytes is too large; dropped", size);
        return;
    }
    RawRecorderRecord record;
    record.kind = static_cast<int32_t>(crc32(std::string_view(state.typeId)));
    record.data = static_cast<const uint8_t*>(data);
    record.length = static_cast<int32_t>(size);
    state.rawRecorder.threadedApi()->pushRecord(record, 0);
}

}  // namespace Mirn::plugin_host
