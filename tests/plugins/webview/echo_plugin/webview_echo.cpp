// A plug-in entity type ("Web View Echo") for the web view's end-to-end tests: each instance
// subscribes to the web view's named message "echo_request" under its own instance UUID, writes
// every message it gets to the log ("echo got <name> <data>") and answers each one on the web
// view's channel with "echo_reply" carrying {"got": <data>}. Render thread, inside the SDK's guard.

#include <memory>
#include <optional>
#include <string>

#include "plugin_api/mirn_plugin_api.h"
#include "plugin_sdk/guard.h"
#include "plugin_sdk/log.h"
#include "plugin_sdk/params.h"
#include "plugin_sdk/registration.h"
#include "plugin_sdk/webview_user_message.h"
#include "utils/plain/uuid_text.h"

namespace {

using namespace Mirn;

constexpr const char* kUuid = "0e6f3a51-8c2d-4b7e-9f14-6a5d2c8b3e70";
constexpr const char* kName = "Web View Echo";
constexpr const char* kTarget = "webview_echo";

struct Echo {
    Sdk::WebviewSubscription subscription;
    Sdk::WebviewOutbox outbox;
};

void init(MirnPluginInitParams* record) {
    const Sdk::InitParams p(record);
    Sdk::guarded(kName, "Init", p, [&] {
        auto echo = std::make_unique<Echo>();
        const Sdk::HostNamedData host = Sdk::HostNamedData::of(*record);
        const std::optional<Sdk::EntityId> self = p.instance_uuid();
        if (self) {
            char id[kUuidTextLength + 1];
            uuid_text_write(self->data(), id);
            echo->subscription = Sdk::WebviewSubscription::New::create(host, id, {"echo_request"});
        }
        echo->outbox = Sdk::WebviewOutbox::New::create(host);
        MIRN_SDK_INFO(kTarget, "echo %s", echo->subscription && echo->outbox ? "subscribed" : "not subscribed");
        p.setInstance(echo.release());
    });
}

void update(MirnPluginUpdateParams* record) {
    const Sdk::UpdateParams p(record);
    Sdk::guarded(kName, "Update", p, [&] {
        auto* echo = static_cast<Echo*>(p.instance());
        if (echo == nullptr) return;
        while (std::optional<Sdk::WebviewUserMessage> message = echo->subscription.receive()) {
            const std::string data = message->data ? message->data->dump() : "none";
            MIRN_SDK_INFO(kTarget, "echo got %s %s", message->name.c_str(), data.c_str());
            nlohmann::json reply = {{"got", message->data.value_or(nullptr)}};
            if (!echo->outbox.send({"echo_reply", std::move(reply)})) MIRN_SDK_WARN(kTarget, "echo reply refused");
        }
    });
}

void shutdown(MirnPluginShutdownParams* record) {
    const Sdk::ShutdownParams p(record);
    Sdk::guarded(kName, "Shutdown", p, [&] {
        delete static_cast<Echo*>(p.instance());
        p.setInstance(nullptr);
    });
}

}  // namespace

extern "C" {

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) noexcept { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api,
                                             MirnPluginGlobalFunctions_s* globals) noexcept {
    Sdk::PluginCallbacks callbacks;
    callbacks.init = &init;
    callbacks.update = &update;
    callbacks.shutdown = &shutdown;
    Sdk::register_one_entity(api, globals, kTarget, kUuid, kName, callbacks, false);
}

}  // extern "C"
