/*
 * Turns a server's WWW-Authenticate headers into the value of an Authorization header. The headers
 * are split into a scheme and its parameters, and the first usable challenge is kept as an
 * AuthChallenge; the answer is then hashed from that challenge, the credentials, and the method
 * and URL of one request. Nothing is remembered between calls, so the caller must keep the
 * challenge and count the requests made under its nonce.
 */
#include "mirn_rs/video/rtsp_auth.h"

#include <openssl/evp.h>

#include <cstdio>

#include "mirn_rs/video/rtsp_message.h"
#include "mirn_rs/video/sdp.h"

namespace mirn_rs::video::rtsp {

namespace {

// key=value or key="quoted value" pairs, comma-separated, after the scheme name.
std::vector<std::pair<std::string, std::string>> parameters(std::string_view text) {
    // For example realm="cam, door", nonce=a1 gives (realm; cam, door) and (nonce; a1): a comma
    // inside quotes belongs to the value, while an unquoted value ends at the comma.
    std::vector<std::pair<std::string, std::string>> out;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == ',' || text[at] == '\t')) ++at;
        const size_t equals = text.find('=', at);
        if (equals == std::string_view::npos) break;
        std::string key(trim(text.substr(at, equals - at)));
        at = equals + 1;
        std::string value;
        if (at < text.size() && text[at] == '"') {
            ++at;
            while (at < text.size() && text[at] != '"') {
                // The backslash is dropped and the character after it is taken as it is, so an
                // escaped quote does not end the value.
                if (text[at] == '\\' && at + 1 < text.size()) ++at;
                value.push_back(text[at++]);
            }
            // Steps over the closing quote. When the quote is missing, this leaves the position
            // one past the end, which the loop condition also takes as finished.
            ++at;
        } else {
            const size_t comma = text.find(',', at);
            value = std::string(trim(text.substr(at, comma == std::string_view::npos ? text.npos : comma - at)));
            at = comma == std::string_view::npos ? text.size() : comma;
        }
        out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

// Compares whole list items: "auth,auth-int" contains "auth", but "auth-int" alone does not.
bool has_token(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const size_t comma = list.find(',');
        if (equals_ignore_case(trim(list.substr(0, comma)), token)) return true;
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return false;
}

}  // namespace

std::optional<AuthChallenge> choose_challenge(const std::vector<std::string_view>& headers) {
    std::optional<AuthChallenge> basic;
    bool digestOffered = false;
    for (const std::string_view header : headers) {
        const std::string_view value = trim(header);
        const size_t space = value.find(' ');
        const std::string_view scheme = value.substr(0, space);
        const std::string_view rest = space == std::string_view::npos ? std::string_view{} : value.substr(space + 1);
        if (equals_ignore_case(scheme, "Digest")) {
            digestOffered = true;
            AuthChallenge challenge;
            challenge.digest = true;
            // A Digest challenge that names no algorithm means MD5, hence the start value.
            bool md5 = true;
            for (const auto& [key, text] : parameters(rest)) {
                if (equals_ignore_case(key, "realm")) challenge.realm = text;
                else if (equals_ignore_case(key, "nonce")) challenge.nonce = text;
                else if (equals_ignore_case(key, "opaque")) challenge.opaque = text;
                else if (equals_ignore_case(key, "qop")) challenge.qopAuth = has_token(text, "auth");
                else if (equals_ignore_case(key, "algorithm")) md5 = equals_ignore_case(text, "MD5");
            }
            // A Digest challenge with another algorithm or without a nonce is passed over, but the
            // search goes on, since a later header may offer one that can be answered.
            if (md5 && !challenge.nonce.empty()) return challenge;
        } else if (equals_ignore_case(scheme, "Basic") && !basic) {
            basic = AuthChallenge{};
            for (const auto& [key, text] : parameters(rest)) {
                if (equals_ignore_case(key, "realm")) basic->realm = text;
            }
        }
    }
    // A server that offers Digest gets no password in the clear, even if it offers Basic too.
    if (digestOffered) return std::nullopt;
    return basic;
}

std::string md5_hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Each byte becomes two characters, high half first: 0xa5 gives "a5", so the 16 bytes of an
    // MD5 give 32 characters.
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

std::string authorization(const AuthChallenge& challenge, std::string_view user, std::string_view password,
                          std::string_view method, std::string_view uri, unsigned nonceCount,
                          std::string_view clientNonce) {
    // Escapes are added for the header text only. The hashes below take the plain values, as the
    // server hashes the unescaped ones.
    auto quoted = [](std::string_view text) {
        std::string out = "\"";
        for (const char c : text) {
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        return out + "\"";
    };
    if (!challenge.digest) {
        std::string pair(user);
        pair.append(":").append(password);
        return "Basic " + encode_base64(pair);
    }
    const std::string ha1 = md5_hex(std::string(user) + ":" + challenge.realm + ":" + std::string(password));
    const std::string ha2 = md5_hex(std::string(method) + ":" + std::string(uri));
    std::string out = "Digest username=" + quoted(user) + ", realm=" + quoted(challenge.realm) +
                      ", nonce=" + quoted(challenge.nonce) + ", uri=" + quoted(uri);
    if (challenge.qopAuth) {
        // Eight hex digits and the terminator: a count of 10 becomes "0000000a". The same text
        // must go into the hash and into nc, or the server computes a different response.
        char count[9];
        std::snprintf(count, sizeof count, "%08x", nonceCount);
        const std::string response = md5_hex(ha1 + ":" + challenge.nonce + ":" + count + ":" + std::string(clientNonce) +
                                             ":auth:" + ha2);
        out += ", response=" + quoted(response) + ", qop=auth, nc=" + count + ", cnonce=" + quoted(clientNonce);
    } else {
        out += ", response=" + quoted(md5_hex(ha1 + ":" + challenge.nonce + ":" + ha2));
    }
    out += ", algorithm=MD5";
    if (!challenge.opaque.empty()) out += ", opaque=" + quoted(challenge.opaque);
    return out;
}

}  // namespace mirn_rs::video::rtsp
