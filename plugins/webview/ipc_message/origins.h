#pragma once
// Origins of web pages, as both ends of a web view compare them: "scheme://host[:port]" of an
// http(s) address, scheme and host in lower case, no user part. A list of trusted origins is
// text of origins separated by blanks or commas; other words are left out. No state; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace Mirn::Webview {

std::vector<std::string> parse_origins(std::string_view text);
// Empty for an address that is not http(s) or has no host.
std::string origin_of(std::string_view address);
// What names the page of any address where the station tells what it did: its origin when it
// has one, else its scheme with the colon ("file:", "about:", "data:"); empty for an address
// without a scheme.
std::string page_origin(std::string_view address);
bool is_trusted_address(std::string_view address, const std::vector<std::string>& origins);

}  // namespace Mirn::Webview
