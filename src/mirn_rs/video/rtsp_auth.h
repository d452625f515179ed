#pragma once
// Answers to an RTSP server's WWW-Authenticate challenges (RFC 2617): Digest with MD5 (with or
// without qop "auth") when the server offers it, Basic only when it is the only scheme offered,
// so a password never goes out in the clear to a server that can take a hash. The answer is
// made only after a challenge: nothing is sent unasked. The texts made here hold secrets and
// must never be logged. One request at a time; no shared state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirn_rs::video::rtsp {

struct AuthChallenge {
    bool digest = false;  // else Basic
    std::string realm;
    std::string nonce;
    std::string opaque;
    bool qopAuth = false;
};

// The challenge to answer out of every WWW-Authenticate header of a 401 reply: Digest (MD5)
// if one is offered, else Basic; nothing when neither is usable.
std::optional<AuthChallenge> choose_challenge(const std::vector<std::string_view>& headers);

// The Authorization header's value for one request. `nonceCount` counts requests under the
// same nonce (qop "auth" only); `clientNonce` is fresh random hex.
std::string authorization(const AuthChallenge& challenge, std::string_view user, std::string_view password,
                          std::string_view method, std::string_view uri, unsigned nonceCount,
                          std::string_view clientNonce);

// Lower-case hex MD5 of the text.
std::string md5_hex(std::string_view text);

}  // namespace mirn_rs::video::rtsp
