#pragma once
// The link to the web-view plug-in: the child is always the TCP client of 127.0.0.1:<port>. The
// link thread runs an Asio runtime with the connection loop (connect, once more each second
// while connecting fails), the frame reader and one reply writer per connection. Every link and
// read error is one line on standard error ("early eof" for a stream that ends); a frame that
// is no command is reported and skipped, a frame declaring more than 16 MiB ends the connection;
// a lost connection is made again at once. A watchdog thread ends the process with exit code 0
// one second after the running flag was cleared (Quit, shutdown) or when no Heartbeat came for
// more than 5 s (the browser loop, not the link, answers the Heartbeats: browser_loop.h);
// shutdown work the entry announced (Bridge::beginShutdownWork) gets until its deadline, and a
// line on standard error says so when the watchdog ends it there.
//
// start and shutdown are called once each, from the process entry's thread.

#include <cstdint>
#include <string>

namespace Mirn::Webview {
class Bridge;
}

namespace Mirn::child_process {

// Starts the link on `port` against the process's bridge and waits until its first Setup was
// handled (true), or until the link ended before one came (false, `error` "channel closed").
bool start(uint16_t port, std::string* error);
// Clears the running flag, stops the link thread and waits for it; nothing before a start.
void shutdown();

}  // namespace Mirn::child_process
