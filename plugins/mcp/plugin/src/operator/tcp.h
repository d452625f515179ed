#pragma once
// The operator's local TCP server: one client at a time sends ClientMcpShared records and receives
// every new VehicleMcpShared record, both as length-prefixed JSON frames. The render thread meets
// the server only through two latest-value cells (a store replaces the value; no queue), so a
// slow client or a slow frame rate never makes memory grow and the render thread never waits on
// the network. A bad frame costs that frame, a broken connection that connection.
// Threads: created and released on the render thread; all socket work on the runner thread's
// single-threaded Asio runtime; release stops the runtime and joins (promptly, also with a
// client connected).

#include <cstdint>
#include <memory>
#include <optional>

#include "plugins/mcp/mcp_shared/records.h"

namespace Mirn::Mcp {

class TcpServer {
public:
    // Listens on 0.0.0.0 when `allowRemote`, else on 127.0.0.1; a port that cannot be bound is
    // logged ("Failed to bind player TCP server on port N") and the operator runs without it.
    TcpServer(uint16_t port, bool allowRemote);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // The client-data cell when it changed since the last call (empty value: the client left).
    std::optional<std::optional<mcp::ClientMcpShared>> takeClientData();
    // Replaces the record the client gets next (dropped while no client is connected, except the
    // newest, which a client that connects later gets at once).
    void storeVehicleRecord(mcp::VehicleMcpShared record);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn::Mcp
