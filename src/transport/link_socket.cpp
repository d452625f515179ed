/*
 * Sends single datagrams on a link's UDP socket and looks up the address it is bound to, which the
 * failure traces print.
 */
#include "transport/link_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utils/log.h"

namespace Mirn::Transport {

SocketAddress local_address(int fd) { return P2p::bound_address(fd).value_or(SocketAddress{}); }

void send_to(int fd, const uint8_t* data, size_t size, const SocketAddress& to) {
    if (sendto(fd, data, size, 0, to.sockaddrPtr(), to.length) >= 0) return;
    // Taken first, because the calls that build the trace text may overwrite errno.
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
        MIRN_LOG_TRACE("Would block sending from: %s to %s: %s", local_address(fd).toString().c_str(), to.toString().c_str(),
                       std::strerror(error));
    } else {
        MIRN_LOG_TRACE("Failed to send packet with link: %s. %s", local_address(fd).toString().c_str(), std::strerror(error));
    }
}

}  // namespace Mirn::Transport
