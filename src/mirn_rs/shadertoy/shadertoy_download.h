#pragma once
// Fetches the code of a Shadertoy shader's first render pass by the shader's id: one HTTPS GET of
// "https://<host>/api/v1/shaders/<id>?key=<key>", the reply read as it arrives into the site's
// records (shadertoy_records.h), the code handed back in the caller's vector. Code from the site is
// outside input: the caller must check it before it runs (the encoder test source probes it in a
// process of its own).
//
// The exchange: the server's certificate is always verified against the system's roots (or the
// bundle the site names) and the host name; at most 5 redirects, https only; 30 s to connect, 30 s
// without a byte received, 60 s for the whole exchange; a reply body of at most 4 MiB and a code
// of at most 256 KiB. The status code is not looked at: a body that is a reply is used.
//
// The API key is a secret: neither it nor the URL that carries it is ever logged, and a text that
// would hold it is logged with the key masked.
//
// Failures are logged at error level under "mirn_rs::shadertoy" and answered with false:
//   "Failed to download Shadertoy shader: " + "Io Error: ...", "Tls Error: ...", "Invalid DNS name:
//     <host>", "InvalidResponse: ...", "Too many redirections", "Proxy CONNECT error: <status>"
//     (before the reply's head is complete), or a reason of ours (no key, an id that is not UTF-8);
//   "Failed to parse Shadertoy shader: Json Error: " + the reader's text (the body);
//   "Shader contains no renderpass".
// No state between calls; any thread, also several at once.

#include <cstddef>
#include <cstdint>
#include <string>

#include "utils/pod_vec.h"

namespace mirn_rs::shadertoy {

inline constexpr const char* kLogTarget = "mirn_rs::shadertoy";
inline constexpr size_t kMaxReplyBytes = size_t{4} << 20;
inline constexpr size_t kMaxCodeBytes = size_t{256} << 10;
inline constexpr double kExchangeTimeoutS = 60.0;  // the whole exchange, redirects included
inline constexpr int kMaxRedirects = 5;

// Where the API is and how it is reached (the application settings shadertoy_api_host,
// shadertoy_api_key and shadertoy_ca_file).
struct Site {
    std::string host;    // "name" or "name:port"; an IPv6 address in brackets
    std::string key;     // empty: nothing is sent
    std::string caFile;  // PEM bundle of the trusted roots; empty: the system's
};

// Time limits of one exchange, in seconds (never longer than these defaults in the program).
struct Timeouts {
    double connect = 30.0;
    double idle = 30.0;  // without a byte received
    double exchange = kExchangeTimeoutS;
};

// True when `code` now holds the code and one zero byte after it (its length counting that byte;
// earlier content replaced). False, logged, with `code` untouched otherwise. `code` is grown with
// PodVec's own storage functions only: the caller frees it with free(). Null pointers end the
// process.
bool download_shader(const char* shader_id, PodVec<uint8_t>* code, const Site& site, const Timeouts& timeouts = {});

// The request's path and query for an id: the id percent-encoded as one path segment
// ("a/b?c#d%" -> "/api/v1/shaders/a%2Fb%3Fc%23d%25?key=...").
std::string request_target(const std::string& shaderId, const std::string& key);

// `text` with every occurrence of the key (as written and percent-encoded) replaced by "***".
std::string mask_key(std::string text, const std::string& key);

}  // namespace mirn_rs::shadertoy
