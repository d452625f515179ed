// The server-address watch of one TCP connection: the address text resolved once a second (the
// first tick at once; ticks missed while a resolution takes longer come at once, one after
// another). A different first address raises the connection's reconnect flag; the writer drops
// the connection after its next request and the next cycle connects to the new address.

#include "plugin_sdk/log.h"
#include "plugins/halvo/halvo_client/tasks.h"

namespace Mirn::halvo_client {

asio::awaitable<void> watch_server_address(std::shared_ptr<ClientCore> core, BlockingPool* pool, Endpoint connected,
                                           std::shared_ptr<std::atomic<bool>> reconnect) {
    using namespace std::chrono_literals;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    auto tick = std::chrono::steady_clock::now();
    for (;;) {
        timer.expires_at(tick);
        co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        tick += 1s;
        // Its connection's cycle has ended: nobody would read the flag.
        if (reconnect.use_count() == 1) co_return;
        const Resolution resolution = co_await resolve_server(*core, *pool);
        if (!resolution.ok || resolution.endpoints.empty()) continue;
        const Endpoint& first = resolution.endpoints.front();
        if (first == connected) continue;
        MIRN_SDK_INFO(kTarget, "Halvo server has new address %s => %s, reconnecting", connected.text().c_str(), first.text().c_str());
        reconnect->store(true);
        co_return;
    }
}

}  // namespace Mirn::halvo_client
