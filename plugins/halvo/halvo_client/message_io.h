#pragma once
// Halvo frames over the client's TLS stream: the writer sends one ClientMessage as one frame
// and flushes it before it takes the next; the reader takes one frame (the length checked
// against MAX_MESSAGE_SIZE before any body byte is read) and decodes its ServerMessage. One
// reader and one writer per connection, both on the runtime's thread; the stream lets a read and
// a write wait at the same time.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/use_awaitable.hpp>

#include "plugins/halvo/halvo_shared/frame.h"
#include "plugins/halvo/halvo_shared/messages.h"

namespace Mirn::halvo_client {

// Completion token of the client's coroutines: an operation gives its error code (and result) as
// a tuple instead of throwing.
inline constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

using TlsStream = asio::ssl::stream<asio::ip::tcp::socket>;

// Encodes `message` into `frame` (reused: it keeps the capacity of the largest frame) and writes
// it whole, calling progressed() each time the connection took a part of it. False with *error:
// an encoding failure is of kind Other, a write that takes nothing WriteZero.
asio::awaitable<bool> write_message(TlsStream& stream, std::vector<uint8_t>& frame, const halvo_shared::ClientMessage& message,
                                    halvo_shared::IoError& error, const std::function<void()>& progressed);

// One frame into `body` (reused) and its message. False with *error: TooLarge or Io (the
// stream is done; the end of the stream inside a frame is "early eof") or Decode (the frame is
// skipped, the next one can be read).
asio::awaitable<bool> read_message(TlsStream& stream, std::vector<uint8_t>& body, halvo_shared::ServerMessage& message,
                                   halvo_shared::FrameReadError& error);

// An asio error as an I/O error of the frames.
halvo_shared::IoError io_error_of(const asio::error_code& ec);

}  // namespace Mirn::halvo_client
