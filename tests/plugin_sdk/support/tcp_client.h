#pragma once
// A blocking TCP client for tests of length-prefixed JSON ports (u32 little-endian length + body).

#include <cstdint>
#include <optional>
#include <string>

namespace Mirn::Test {

class TcpClient {
public:
    // Connects to address:port; check connected().
    TcpClient(const std::string& address, int port);
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;
    bool connected() const { return connected_; }
    bool sendRaw(const std::string& bytes);
    bool sendFrame(const std::string& body) { return sendRaw(frame(body)); }
    static std::string frame(const std::string& body);
    // The next frame's body within `timeoutMs`; nothing on time-out or end of stream.
    std::optional<std::string> readFrame(int timeoutMs);
    // Reads and drops until the peer closes; false when it did not within `timeoutMs`.
    bool drainUntilClosed(int timeoutMs);
    void shutdownWrite();

private:
    bool readExact(char* out, size_t size, int timeoutMs);
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace Mirn::Test
