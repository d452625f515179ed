#include "plugin_sdk/async_com_channel.h"

#include <string>

#include "plugin_sdk/globals.h"
#include "plugin_sdk/panic.h"

namespace Mirn::Sdk {
namespace {

constexpr int32_t kNoHost = -3;

std::string name_text(std::string_view channel) {
    if (channel.find('\0') != std::string_view::npos) panic("Com channel name holds a zero byte");
    return std::string(channel);
}

int32_t pass_on(int32_t r) { return r >= -4 ? r : kNoHost; }

}  // namespace

int32_t com_timeout_ms(ComTimeout timeout) {
    const uint32_t ms = static_cast<uint32_t>(timeout.seconds * 1000u) + timeout.nanoseconds / 1000000u;
    return static_cast<int32_t>(ms);
}

std::variant<ComMessage, int32_t> AsyncComChannelApi::receive(std::string_view channel, ComTimeout timeout) {
    MirnPluginGlobalFunctions_s* g = global_functions();
    if (g == nullptr || g->com_channel_receive == nullptr) return kNoHost;
    const std::string name = name_text(channel);
    const MirnPluginComChannel entry{name.c_str(), 8, 0};
    ComMessage buffer{};
    const int32_t r = g->com_channel_receive(&entry, 1, buffer.data(), 8, com_timeout_ms(timeout));
    if (r == 0) return buffer;
    if (r > 0) panic("Internal error");
    return pass_on(r);
}

void AsyncComChannelApi::send(std::string_view channel, const ComMessage& message) {
    MirnPluginGlobalFunctions_s* g = global_functions();
    if (g == nullptr) return;
    const std::string name = name_text(channel);
    if (g->com_channel_send != nullptr) g->com_channel_send(name.c_str(), message.data(), 8);
}

void AsyncComChannelApi::flush() {
    MirnPluginGlobalFunctions_s* g = global_functions();
    if (g != nullptr && g->com_channel_flush != nullptr) g->com_channel_flush();
}

std::variant<ComReceived, int32_t> AsyncComChannelApi::receive_var_size(const std::vector<std::string_view>& channels,
                                                                        uint8_t* buffer, int32_t capacity,
                                                                        ComTimeout timeout) {
    MirnPluginGlobalFunctions_s* g = global_functions();
    if (g == nullptr || g->com_channel_receive_var_size == nullptr) return kNoHost;
    std::vector<std::string> names;
    names.reserve(channels.size());
    for (std::string_view channel : channels) names.push_back(name_text(channel));
    std::vector<const char*> pointers;
    for (const std::string& name : names) pointers.push_back(name.c_str());
    int32_t length = 0;
    const int32_t r = g->com_channel_receive_var_size(pointers.data(), static_cast<int32_t>(pointers.size()), buffer,
                                                      capacity, &length, com_timeout_ms(timeout));
    if (r >= 0) {
        if (static_cast<size_t>(r) >= names.size() || length < 0 || length > capacity) panic("Internal error");
        return ComReceived{r, length};
    }
    return pass_on(r);
}

}  // namespace Mirn::Sdk
