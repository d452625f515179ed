#pragma once
// The program's small text toolkit. Text is UTF-8 in std::string or const char*. Every
// function is re-entrant and may be called from any thread.
//
// Case functions change the ASCII letters only, whatever the process locale: UTF-8 sequences
// pass through untouched.
//
// UTF-16 text is held in std::u16string: wchar_t is 32 bits on Linux, so a std::wstring would
// hold UTF-32, not the UTF-16 code units that Windows-shaped data (file formats, peers) carry.
// Invalid input never makes a conversion fail: an invalid UTF-8 sequence or a lone surrogate
// becomes U+FFFD, as the Windows converters do, so valid text always survives a round trip.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Mirn {

// ---- Formatting

std::string format_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat_string(const char* format, va_list args);

// Turns the "%f" conversion of a printf format for one floating value into "%d" (width and
// precision dropped): "%.2f px" -> "%d px". Returns the format unchanged when it holds no such
// conversion. Other conversions are copied as they stand.
std::string float_format_to_int_format(const char* format);

// "%llu B" below 1024 bytes, else "%.02f KB" / "MB" / "GB" / "TB" (powers of 1024), cut to the
// buffer. False for a null buffer or a size below 1.
bool format_byte_size(char* buffer, int buffer_size, uint64_t bytes);

// Decimal digits grouped by three with ',' ("1,234,567"); no locale is involved.
std::string format_thousands(uint64_t value);

// ---- Searching and comparing (null texts count as empty)

bool starts_with(const char* text, const char* prefix);
bool ends_with(const char* text, const char* suffix);
bool contains(const char* text, const char* needle);
bool contains_ignore_case(const char* text, const char* needle);

// ---- Changing text

// Pieces between delimiters, empty pieces included: "a//b" -> {"a", "", "b"}, "/" -> {"", ""};
// an empty text gives no pieces.
std::vector<std::string> split(const char* text, char delimiter);

// Without leading and trailing space, tab, CR and LF; inner runs of spaces and tabs become one
// space; inner line breaks stay.
std::string trim(const char* text);

std::string replace_first(const std::string& text, const std::string& pattern, const std::string& replacement);
// Left to right; inserted text is not scanned again. An empty pattern changes nothing.
std::string replace_all(const std::string& text, const std::string& pattern, const std::string& replacement);

std::string to_upper(const char* text);
std::string to_lower(const char* text);
std::string lowercase(const char* text);  // the same as to_lower

// ---- Encodings

std::string utf16_to_utf8(const std::u16string& text);
std::u16string utf8_to_utf16(const std::string& text);
// The system code page of this platform is UTF-8: these only repair invalid sequences (U+FFFD).
// ansi_to_utf8 ends at the first NUL of the text.
std::string ansi_to_utf8(const std::string& text);
std::string utf8_to_ansi(const std::string& text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view text);
// Text from outside (a page, a peer) as part of one line of a log: valid UTF-8 (U+FFFD for an
// invalid sequence) with line feed, carriage return and tab written as "\n", "\r" and "\t",
// every other C0 or C1 control and DEL as "\xNN", and the line and paragraph separators and the
// bidirectional controls as "\u{NNNN}". It can neither end the line nor make it look like a line
// of the program's own. Backslashes stay as they are (JSON and paths read as written), so text
// that holds "\n" itself looks the same as an escaped line feed.
std::string printable_line(std::string_view text);
// printable_line of each tab-separated piece, the tabs kept (a log line's columns).
std::string printable_line_tabs_kept(std::string_view text);
// Whether printable_line_tabs_kept would return `text` as it is: printable ASCII and tabs only
// (a scan that copies nothing).
bool is_plain_printable(std::string_view text);

// Decodes one code point at *cursor (strict: no overlong forms, no surrogates, nothing above
// U+10FFFF) and moves the cursor past it. On false neither the cursor nor *code_point changes.
bool utf8_decode(const char** cursor, const char* end, int32_t* code_point);
bool is_valid_utf8(std::string_view text);

// ---- Parsing

// Strict decimal: optional leading whitespace and one sign, then digits only, within i32.
// `out` must not be null (programming error); it is written only on success.
bool parse_i32(const std::string& text, int32_t* out);
// One floating-point number in the "C" locale; text after the number is ignored ("-10,0" is
// -10). `out` is written only on success.
bool parse_r32(const std::string& text, float* out);

// ---- Text files (line ends are LF inside the program; CR LF read from a file becomes LF)

// Replaces the file with the text. The previous file stays intact until the new one is
// complete on disk. False (logged) when the file cannot be written.
bool write_text_file(const char* path, const std::string& text);
// Appends the file's text to `out`; false with `out` untouched when the file cannot be read.
bool read_file_to_string(const char* path, std::string& out);

// ---- Waiting indicator

// "", ".", "..", "..." cycling every two seconds; static texts.
const char* loading_dots();
// The same, always three characters: "   ", ".  ", ".. ", "...".
const char* loading_dots_spaced();

}  // namespace Mirn
