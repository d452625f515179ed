#pragma once
// Sockets that no program started by this process inherits. Asio opens and accepts its sockets
// without close-on-exec, so a program the station or the web view's child starts (the
// desktop's opener, a dialog) would keep a link open after its owner is gone: the peer then
// never sees the end. These make every socket close-on-exec (and non-blocking, as Asio drives
// them) from the moment it exists, and hand it to the Asio object.
//
// The templates take Asio's socket, acceptor and error-code types of either flavour (standalone
// or Boost): they use only assign(), native_handle(), local_endpoint() and the protocol's
// family(), type() and protocol(). Any thread; one thread at a time per socket.

#include <cerrno>

namespace Mirn::Platform {

// A new socket, close-on-exec and non-blocking; -1 with errno set when none could be made.
int open_socket_close_on_exec(int family, int type, int protocol);
// The next waiting connection of a listening socket, close-on-exec and non-blocking; -1 with
// errno set (EAGAIN: none waits now).
int accept_close_on_exec(int listener);
void close_socket(int fd);

// Opens `socket` (an Asio socket or acceptor, closed) for `protocol`. False with `ec` set.
template <class Socket, class Protocol, class ErrorCode>
bool open_close_on_exec(Socket& socket, const Protocol& protocol, ErrorCode& ec) {
    const int fd = open_socket_close_on_exec(protocol.family(), protocol.type(), protocol.protocol());
    if (fd < 0) {
        ec = ErrorCode(errno, ErrorCode().category());  // a default code carries the system's category
        return false;
    }
    socket.assign(protocol, fd, ec);
    if (ec) close_socket(fd);
    return !ec;
}

// Takes the connection waiting at `acceptor` (after a wait for reading said one is there) into
// `socket` (closed). False with `ec` set; EAGAIN when another taker was first.
template <class Acceptor, class Socket, class ErrorCode>
bool take_connection_close_on_exec(Acceptor& acceptor, Socket& socket, ErrorCode& ec) {
    const auto protocol = acceptor.local_endpoint(ec).protocol();
    if (ec) return false;
    const int fd = accept_close_on_exec(acceptor.native_handle());
    if (fd < 0) {
        ec = ErrorCode(errno, ErrorCode().category());
        return false;
    }
    socket.assign(protocol, fd, ec);
    if (ec) close_socket(fd);
    return !ec;
}

}  // namespace Mirn::Platform
