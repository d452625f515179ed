// The client thread: one per client, running the client's single-threaded runtime (I/O and
// timers) with the connection task on it until the handle stops it; then every task is dropped
// where it stands, after the blocking jobs still running (a name resolution) have returned.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>

#include "plugin_sdk/guard.h"
#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_client/client_impl.h"
#include "plugins/halvo/halvo_client/tls_config.h"

namespace Mirn::halvo_client {
namespace {

using namespace std::chrono_literals;

struct ThreadInputs {
    std::shared_ptr<RuntimeLink> runtime;
    ConnectionInputs connection;
};

void client_thread(ThreadInputs inputs) {
    Sdk::guarded_thread([&] {
        BlockingPool pool;
        std::optional<asio::io_context> io;
        try {
            io.emplace(1);
        } catch (const std::exception& fault) {
            MIRN_SDK_ERROR(kTarget, "Unable to start client_thread because of: %s. Exiting Thread...", fault.what());
            return;
        }
        if (inputs.runtime->attach(&*io)) {
            auto work = asio::make_work_guard(*io);
            inputs.connection.pool = &pool;
            asio::co_spawn(*io, connection_task(std::move(inputs.connection)), asio::detached);
            io->run();
        }
        inputs.runtime->detach();
        pool.joinAll();
        io.reset();
    });
}

}  // namespace

int64_t elapsed_ms(Instant since, Instant now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
}

std::unique_ptr<HalvoClient::Impl> HalvoClient::Impl::create(std::string serverAddress, const ClientConfig& config,
                                                             std::shared_ptr<ClientShared> shared, bool vehicleSide) {
    if (Sdk::log_enabled(Sdk::LogLevel::Info)) MIRN_SDK_INFO(kTarget, "Creating Halvo Client using %s", config.text().c_str());
    std::string why;
    std::shared_ptr<asio::ssl::context> tls = make_tls_config(config.identity, &why);
    if (!tls) {
        MIRN_SDK_ERROR(kTarget, "Invalid Halvo Client certificates (%s)", why.c_str());
        return nullptr;
    }
    if (!shared) shared = std::make_shared<ClientShared>();
    auto impl = std::make_unique<Impl>();
    impl->runtime = std::make_shared<RuntimeLink>();
    auto [requestSender, requestReceiver] = make_channel<halvo_shared::ClientMessage>(kQueueCapacity, impl->runtime);
    auto [eventSender, eventReceiver] = make_channel<ClientEvent>(kQueueCapacity, impl->runtime);
    impl->requests = std::move(requestSender);
    impl->events = std::move(eventReceiver);
    impl->core = std::make_shared<ClientCore>(config, std::move(serverAddress), std::move(shared), vehicleSide);
    ThreadInputs inputs{impl->runtime, ConnectionInputs{impl->core, std::move(tls), std::move(requestReceiver), std::move(eventSender)}};
    try {
        impl->thread = std::thread(client_thread, std::move(inputs));
    } catch (const std::system_error&) {
        MIRN_SDK_ERROR(kTarget, "failed to spawn thread");
        return nullptr;
    }
    // One spacing back, so that the first attempt, heartbeats and list request go out at once,
    // also within the first millisecond.
    const Instant now = impl->core->now();
    const std::chrono::milliseconds spacing(kRequestSpacingMs);
    const Instant back = now.time_since_epoch() >= spacing ? now - spacing : now;
    impl->heartbeatTimer = impl->authTimer = impl->vehicleListTimer = back;
    return impl;
}

HalvoClient::Impl::~Impl() {
    std::thread ending = std::move(thread);
    if (runtime) runtime->stop();
    if (ending.joinable()) ending.join();
}

}  // namespace Mirn::halvo_client
