/*
 * Sets both flags in the system call that creates the descriptor, so no other thread can fork and
 * start a program between creation and a later fcntl.
 */
#include "platform/sockets.h"

#include <sys/socket.h>
#include <unistd.h>

namespace Mirn::Platform {

int open_socket_close_on_exec(int family, int type, int protocol) {
    return ::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
}

int accept_close_on_exec(int listener) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // Only an interrupted call is repeated; EAGAIN goes back to the caller.
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

void close_socket(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace Mirn::Platform
