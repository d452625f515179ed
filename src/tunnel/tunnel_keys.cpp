/*
 * Turns key texts into 32-byte arrays and back, and builds key pairs whose public half is computed
 * from the private one. A private key is constructed in place inside a secret buffer and reached
 * through bytes(), so both pair builders write straight into that memory. Parsing picks the format
 * from the text's length alone.
 */
#include "tunnel/tunnel_keys.h"

#include <sodium.h>

#include <new>

#include "tunnel/wg_crypto.h"

namespace Mirn::Tunnel {
namespace {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

SecretKey::SecretKey() : buffer_(sizeof(Key)) { new (buffer_.data()) Key{}; }

SecretKey::SecretKey(const Key& key) : buffer_(sizeof(Key)) { new (buffer_.data()) Key(key); }

// std::launder is needed because the buffer is raw storage in which the constructor placed a Key.
Key& SecretKey::bytes() { return *std::launder(reinterpret_cast<Key*>(buffer_.data())); }

const Key& SecretKey::bytes() const { return *std::launder(reinterpret_cast<const Key*>(buffer_.data())); }

KeyPair KeyPair::generate() {
    KeyPair pair;
    Crypto::random_bytes(pair.privateKey.bytes().data(), pair.privateKey.bytes().size());
    pair.publicKey = Crypto::x25519_public(pair.privateKey.bytes());
    return pair;
}

KeyPair KeyPair::fromPrivate(const Key& privateKey) {
    KeyPair pair;
    pair.privateKey.bytes() = privateKey;
    pair.publicKey = Crypto::x25519_public(privateKey);
    return pair;
}

std::optional<Key> parse_key(std::string_view text, std::string* error) {
    Key key{};
    if (text.size() == 64) {
        for (size_t i = 0; i < 32; ++i) {
            const int high = hex_digit_value(text[2 * i]);
            const int low = hex_digit_value(text[2 * i + 1]);
            if (high < 0 || low < 0) {
                if (error) *error = "Illegal character in key";
                return std::nullopt;
            }
            // The first digit is the high half: "1f" gives 1 * 16 + 15 = 31.
            key[i] = static_cast<uint8_t>(high * 16 + low);
        }
        return key;
    }
    // 32 bytes make 43 Base64 digits and one '='. Without the '=' the decoder refuses the text, so
    // it is reported as an illegal character, not as a wrong size.
    if (text.size() == 43 || text.size() == 44) {
        size_t length = 0;
        // Given an end pointer, the decoder does not fail on trailing characters, so the position
        // must be compared with the text's end.
        const char* end = nullptr;
        // Strict: canonical padding, no blanks, no bits left over.
        if (sodium_base642bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, &end,
                              sodium_base64_VARIANT_ORIGINAL) != 0 ||
            length != key.size() || end != text.data() + text.size()) {
            if (error) *error = "Illegal character in key";
            return std::nullopt;
        }
        return key;
    }
    if (error) *error = "Illegal key size";
    return std::nullopt;
}

std::string key_text(const Key& key) {
    // The length macro counts the terminating zero: 45 bytes for 44 characters.
    char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, key.data(), key.size(), sodium_base64_VARIANT_ORIGINAL);
    return text;
}

}  // namespace Mirn::Tunnel
