#pragma once
// Settings text handed to libconfig's parser through a stream of our own, which is what lets a
// parse stop half-way: libconfig has no cancellation, but its scanner asks the stream for more
// text every 8 KiB, and the stream ends the text early once the read was withdrawn
// (config/settings_read_cancel.h). It looks at the withdrawal for every 8 KiB of text it goes
// through as well, so that a long comment or run of blanks, which it hands on as next to nothing,
// stops as soon as dense text does.
//
// The trap: libconfig's scanner rescans the token under way from its start at every refill, so a
// token costs the square of its length (16 MiB of blanks took 100 s through libconfig's own file
// reader). The stream never hands it a long token, without changing what the text means: a run
// of blanks becomes one blank, comments become one blank (their line ends stay, so the lines of
// error messages stay right), one character of a string in 4 KiB is handed on as a hex escape
// ("\x61" for "a", the character itself to the scanner, but the end of its token), and a run of
// name or number characters longer than 64 KiB is refused (no document of ours holds a name or
// number of that length).
//
// Strings follow the scanner's rules exactly: a backslash takes the character after it, and a
// string that the text never closes is read by the scanner to the end of the text and given to
// the parser as nothing (a value left out is refused; settings followed by a stray quote are
// read as they stand). The stream looks ahead for a string's closing quote before it hands the
// string on, and hands on only the line ends of one that has none.
//
// It also refuses what none of our documents holds and what libconfig would otherwise act on:
// a NUL byte (a text in memory would end there unseen), and an @include directive (libconfig
// would open whatever path it names, a FIFO included, with fopen on the parsing thread).
//
// Included by the settings document code only: it brings libconfig. Any thread; nothing shared.

#include <libconfig.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Mirn::Config::detail {

struct FeedOutcome {
    enum class End { Parsed, SyntaxError, Refused, Cancelled };
    End end = End::SyntaxError;
    std::string refusal;  // End::Refused: what was found ("a NUL byte")
    int32_t line = 0;     // ... and on which line
};

// Parses `size` bytes of text into `config`; a syntax error leaves libconfig's own error in it.
FeedOutcome parse_settings_text(config_t* config, const char* text, size_t size);

}  // namespace Mirn::Config::detail
