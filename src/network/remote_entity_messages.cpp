/*
 * Carries remote-entity requests and responses as settings text over the com channels. Sending
 * encodes the record and queues its bytes; receiving walks the messages of one link and id and
 * decodes each.
 */
#include "network/remote_entity_messages.h"

#include <string>

#include "config/settings_messages.h"
#include "generated_settings/remote_entity_settings.h"
#include "network/com_channel_manager.h"
#include "utils/checked_cast.h"

namespace Mirn {

bool send_remote_entity_request(ComChannelManager& channels, const Config::RemoteEntityRequest& request,
                                const Uuid& link) {
    std::string text;
    if (!Config::encode_settings_message(request, &text)) return false;
    // The length is that of the text alone; the receiver gets no terminator and must go by the
    // message size.
    const int32_t length = MIRN_CAST(int32_t, text.size());
    return channels.sendMessage(link, Config::SettingsMessage<Config::RemoteEntityRequest>::kId,
                                Slice<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), length));
}

std::vector<Config::RemoteEntityResponse> take_remote_entity_responses(ComChannelManager& channels, const Uuid& link) {
    std::vector<Config::RemoteEntityResponse> out;
    const char* id = Config::SettingsMessage<Config::RemoteEntityResponse>::kId;
    const int32_t count = channels.getMessageCount(link, id);
    for (int32_t i = 0; i < count; ++i) {
        const Slice<const uint8_t> body = channels.getMessage(i, link, id);
        // One bad entry is passed over without ending the loop, so the result can be shorter than
        // count.
        if (body.data == nullptr || body.len <= 0) continue;
        // The body has no terminating zero, so the string is built from pointer and length.
        const std::string text(reinterpret_cast<const char*>(body.data), static_cast<size_t>(body.len));
        Option<Config::RemoteEntityResponse> response = Config::decode_settings_message<Config::RemoteEntityResponse>(text);
        if (!response) continue;
        out.push_back(std::move(response.value));
    }
    return out;
}

}  // namespace Mirn
