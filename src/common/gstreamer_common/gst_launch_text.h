#pragma once
// Values that the program writes into GStreamer launch texts (gst_parse_launch), and the form in
// which such texts may be logged. A value taken from settings or typed by a user (an address, a
// stream id, a passphrase, credentials) must stay one property value whatever it holds: written
// bare it could add elements or properties ("x ! filesink location=..."), so anything but plain
// characters goes in double quotes, inside which the parser keeps blanks and '!' as they are.
// Double quotes and backslashes have no escape that GStreamer's parser reads back faithfully (a
// value ending in a backslash swallows the closing quote), so values holding them, or control
// characters, are refused rather than written. Pure functions: any thread.

#include <optional>
#include <string>
#include <string_view>

namespace Mirn {

// False for a value holding '"', a backslash or a control character.
bool gst_launch_value_writable(std::string_view value);

// The value as it stands when it is not empty and holds only letters, digits and
// . _ - : / @ + ~ % ? & = , # [ ] (addresses, URIs, ports, common ids), else (or always, with
// `quoted`) in double quotes; nothing for a value that is not writable.
std::optional<std::string> gst_launch_value(std::string_view value, bool quoted = false);

// The text with the value of every "passphrase=" and "user-pw=" property (bare, double- or
// single-quoted) replaced by "********", for logs and messages.
std::string gst_mask_launch_secrets(std::string_view text);

}  // namespace Mirn
