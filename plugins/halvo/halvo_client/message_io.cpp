/*
 * Moves whole frames over the TLS stream as coroutines that report failure through a bool and an
 * error object. Writing encodes the message first and then sends the buffer piece by piece.
 * Reading takes an eight-byte length, then the body, then decodes it. Buffers, messages and errors
 * are passed by reference, so the caller must keep them alive until the coroutine finishes.
 */
#include "plugins/halvo/halvo_client/message_io.h"

#include <asio/read.hpp>
#include <asio/ssl/error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>

#include "plugins/halvo/halvo_shared/message_codec.h"

namespace Mirn::halvo_client {
namespace {
}  // namespace

halvo_shared::IoError io_error_of(const asio::error_code& ec) {
    // A peer that closes the TCP stream without ending TLS is an end of stream all the same.
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
        return {halvo_shared::IoErrorKind::UnexpectedEof, "early eof"};
    return {halvo_shared::IoErrorKind::Other, ec.message()};
}

asio::awaitable<bool> write_message(TlsStream& stream, std::vector<uint8_t>& frame, const halvo_shared::ClientMessage& message,
                                    halvo_shared::IoError& error, const std::function<void()>& progressed) {
    // Length and item in one buffer: one write, one record for a small message. A large one goes
    // out record by record, each a sign that the service still reads.
    if (!halvo_shared::encode_client_frame(message, frame, &error)) {
        // Only the kind is overwritten; the rest of the error stays as the encoder left it.
        error.kind = halvo_shared::IoErrorKind::Other;
        co_return false;
    }
    // If a 40000-byte frame is taken 16384 bytes at a time, done runs 16384, 32768, 40000 and
    // progressed() is called three times.
    for (size_t done = 0; done < frame.size();) {
        auto [ec, written] = co_await stream.async_write_some(asio::buffer(frame.data() + done, frame.size() - done), kAsTuple);
        if (ec) {
            error = io_error_of(ec);
            co_return false;
        }
        // Zero bytes without an error would otherwise repeat this loop forever.
        if (written == 0) {
            error = {halvo_shared::IoErrorKind::WriteZero, "failed to write whole buffer"};
            co_return false;
        }
        done += written;
        progressed();
    }
    co_return true;
}

asio::awaitable<bool> read_message(TlsStream& stream, std::vector<uint8_t>& body, halvo_shared::ServerMessage& message,
                                   halvo_shared::FrameReadError& error) {
    std::array<uint8_t, 8> head{};
    auto [headEc, headBytes] = co_await asio::async_read(stream, asio::buffer(head), kAsTuple);
    if (headEc) {
        error.kind = halvo_shared::FrameReadError::Kind::Io;
        error.io = io_error_of(headEc);
        co_return false;
    }
    const uint64_t length = halvo_shared::frame_length_of(head);
    // Checked while still 64 bits wide, before the cast and any allocation. A length equal to the
    // maximum passes.
    if (length > halvo_shared::MAX_MESSAGE_SIZE) {
        error.kind = halvo_shared::FrameReadError::Kind::TooLarge;
        error.length = length;
        error.maximum = halvo_shared::MAX_MESSAGE_SIZE;
        co_return false;
    }
    const auto total = static_cast<size_t>(length);
    body.clear();
    for (size_t got = 0; got < total;) {
        const size_t step = halvo_shared::frame_body_step(total, got);
        // The body grows step by step as data arrives instead of by the announced length at once.
        // The resize may move the buffer, so data() is taken again after it.
        body.resize(got + step);
        auto [ec, n] = co_await asio::async_read(stream, asio::buffer(body.data() + got, step), kAsTuple);
        if (ec) {
            error.kind = halvo_shared::FrameReadError::Kind::Io;
            error.io = io_error_of(ec);
            co_return false;
        }
        got += step;
    }
    // The whole body has been consumed by now, so after a decode failure the stream stands at the
    // next frame's length and receive_task can carry on.
    if (halvo_shared::decode_server_message(body, message, &error.decode)) co_return true;
    error.kind = halvo_shared::FrameReadError::Kind::Decode;
    co_return false;
}

}  // namespace Mirn::halvo_client
