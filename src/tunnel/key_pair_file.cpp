/*
 * Loads and stores a tunnel's key pair as JSON and turns a link's encryption settings into
 * TunnelSettings. The conversion resolves the key file's path, reads the pair, parses the allowed
 * public keys and then the inner addresses, and stops at the first failure with an error kind for
 * that step. File text and the extracted private key text are held in SecretBuffer, and the JSON
 * tokens made from them are wiped.
 */
#include "tunnel/key_pair_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "codec/json_reader.h"
#include "generated_settings/network_manager_settings.h"
#include "platform/platform.h"
#include "platform/secret_buffer.h"
#include "tunnel/wg_crypto.h"
#include "utils/ipv4.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn::Tunnel {
namespace {

// For errors with an inner cause. Key parsing errors put their text in the second field instead
// and leave the inner error empty.
WgError error_of(WgError::Kind kind, std::string inner) { return WgError{kind, "", InnerError{std::move(inner)}}; }

// On Linux, code 2 gives "No such file or directory (os error 2)".
std::string errno_text(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// A key-pair file is 122 bytes; refuse to slurp a wrong path.
constexpr size_t kMaxKeyFileBytes = size_t(1) << 20;

// The whole file in secret memory: `size` of the buffer's bytes hold it.
bool read_secret_file(const std::string& path, Platform::SecretBuffer& text, size_t& size, int& code) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        code = errno;
        return false;
    }
    struct stat info {};
    size_t expected = 0;
    if (::fstat(fd, &info) == 0) {
        // Tests the group and other bits: 0640 leaves 0040 and warns, 0600 leaves 0. It is only a
        // warning, and reading goes on.
        if ((info.st_mode & 0077) != 0)
            MIRN_LOG_WARN("Key pair file %s can be read by other users; it should have mode 0600", path.c_str());
        // The reported size is only a first guess, held between 0 and 1 MiB. If fstat fails it
        // stays 0, and the buffer grows from one byte by doubling.
        expected = size_t(std::min<off_t>(std::max<off_t>(info.st_size, 0), off_t(kMaxKeyFileBytes)));
    }
    // One byte more than the file says: a file that grew meanwhile shows as a full buffer.
    text = Platform::SecretBuffer(expected + 1);
    size = 0;
    for (;;) {
        // A full buffer must grow before the next read, because a read of 0 bytes returns 0 and
        // would pass for the end of the file. A 122-byte file gets 123 bytes, so the read that
        // finds the end still has room for one.
        if (size == text.size()) {
            // A file reported as exactly 1 MiB gets 1048577 bytes, leaves one free and passes;
            // with one byte more the buffer fills and the result is EFBIG.
            if (text.size() > kMaxKeyFileBytes) {
                code = EFBIG;
                ::close(fd);
                return false;
            }
            Platform::SecretBuffer larger(text.size() * 2);
            std::memcpy(larger.data(), text.data(), size);
            text = std::move(larger);
        }
        const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may change errno.
            code = errno;
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        size += static_cast<size_t>(got);
    }
    ::close(fd);
    return true;
}

// The tokens of a key-pair file hold its key texts: wiped when the reading is done.
struct WipedTokens {
    std::vector<json::Token> tokens;
    // Done in a destructor so that the many early error returns of key_texts_of wipe the tokens
    // too.
    ~WipedTokens() {
        for (json::Token& t : tokens) Crypto::wipe(t.text.data(), t.text.size());
    }
};

// Takes the next token; the copy of its text is wiped before it goes.
void drop(json::Cursor& c) {
    json::Token taken = c.take();
    Crypto::wipe(taken.text.data(), taken.text.size());
}

// The private key text of a key-pair file's JSON, into secret memory.
bool key_texts_of(std::string_view text, Platform::SecretBuffer& privateText, std::string& error) {
    // Accepts two shapes: an array of private then public key text, or an object with both fields
    // in either order. The public key must be present as a string, but its text is not passed on;
    // read_key_pair builds the pair from the private key alone.
    WipedTokens held;
    std::vector<json::Token>& tokens = held.tokens;
    if (!json::tokenize_text(text, tokens, error)) return false;
    using K = json::Token::Kind;
    json::Cursor c(tokens);
    auto keep = [&](const std::string& key) {
        privateText = Platform::SecretBuffer(key.size());
        std::memcpy(privateText.data(), key.data(), key.size());
    };
    const json::Token* first = c.peek();
    if (first && first->kind == K::BeginArray) {
        c.take();
        for (int i = 0; i < 2; ++i) {
            const json::Token* item = c.peek();
            // The comma expression runs left to right: it records the failure in the cursor,
            // copies the message to `error` and returns false.
            if (!item || item->kind != K::String) return c.fail("expected a key text"), error = c.error(), false;
            if (i == 0) keep(item->text);
            drop(c);
        }
        const json::Token* end = c.peek();
        // A third element lands here, as the token after two strings must close the array.
        if (!end || end->kind != K::EndArray) return error = "invalid length, expected 2 elements", false;
        return true;
    }
    if (!first || first->kind != K::BeginObject) return error = "expected a key pair object", false;
    c.take();
    bool havePrivate = false;
    bool havePublic = false;
    while (const json::Token* t = c.peek()) {
        if (t->kind == K::EndObject) break;
        const std::string key = c.take().text;
        const json::Token* value = c.peek();
        if (key == "private_key" || key == "public_key") {
            bool& seen = key == "private_key" ? havePrivate : havePublic;
            // A repeated field is an error, so a second private key can never replace the first.
            if (seen) return error = "duplicate field `" + key + "`", false;
            seen = true;
            if (!value || value->kind != K::String) return error = "invalid type: expected a string", false;
            if (key == "private_key") keep(value->text);
            drop(c);
        } else if (!c.skip()) {
            // Other fields are passed over, so additional members do not make the file unreadable;
            // only a value that cannot be skipped ends the reading.
            return error = c.error(), false;
        }
    }
    if (!havePrivate) return error = "missing field `private_key`", false;
    if (!havePublic) return error = "missing field `public_key`", false;
    return true;
}

// The file's text in secret memory.
Platform::SecretBuffer key_pair_secret_text(const KeyPair& pair) {
    const std::string head = "{\"private_key\":\"";
    const std::string tail = "\",\"public_key\":\"" + key_text(pair.publicKey) + "\"}";
    // 32 bytes make 11 groups of 4 base64 characters, 44 in all, and the NUL makes 45.
    constexpr size_t kKeyText = sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL);  // with its NUL
    // 16 bytes of head, 44 of private key text and 62 of tail (16 + 44 + 2) give the 122 bytes of
    // a key-pair file.
    Platform::SecretBuffer text(head.size() + kKeyText - 1 + tail.size());
    std::memcpy(text.data(), head.data(), head.size());
    // Encoded straight into secret memory: the private key's text never lies anywhere else.
    Platform::SecretBuffer encoded(kKeyText);
    sodium_bin2base64(reinterpret_cast<char*>(encoded.data()), kKeyText, pair.privateKey.bytes().data(), 32,
                      sodium_base64_VARIANT_ORIGINAL);
    // libsodium ends its text with a NUL; copying one byte less keeps it out of the JSON.
    std::memcpy(text.data() + head.size(), encoded.data(), kKeyText - 1);
    std::memcpy(text.data() + head.size() + kKeyText - 1, tail.data(), tail.size());
    return text;
}

// Blank (after trimming) is 0.0.0.0: a link without inner addresses.
std::optional<uint32_t> parse_internal_address(const std::string& text) {
    const std::string trimmed = trim(text.c_str());
    // This is a filled optional holding 0, unlike the empty one for bad syntax, which the caller
    // reports as an error.
    if (trimmed.empty()) return 0u;
    return parse_ipv4(trimmed.c_str());
}

}  // namespace

std::string key_pair_file_text(const KeyPair& pair) {
    const Platform::SecretBuffer text = key_pair_secret_text(pair);
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::optional<KeyPair> read_key_pair(const std::string& path, WgError& error) {
    Platform::SecretBuffer file;
    size_t size = 0;
    int code = 0;
    if (!read_secret_file(path, file, size, code)) {
        error = error_of(WgError::Kind::ReadKeyPair, errno_text(code));
        return std::nullopt;
    }
    // The view covers only the bytes read, not the spare end of the buffer, and is valid only
    // while `file` lives.
    const std::string_view text(reinterpret_cast<const char*>(file.data()), size);
    if (!is_valid_utf8(text)) {
        // Bad encoding is reported as a read error, before the JSON is looked at.
        error = error_of(WgError::Kind::ReadKeyPair, "stream did not contain valid UTF-8");
        return std::nullopt;
    }
    Platform::SecretBuffer privateText;
    std::string jsonError;
    if (!key_texts_of(text, privateText, jsonError)) {
        error = error_of(WgError::Kind::DeserializeKeyPair, jsonError);
        return std::nullopt;
    }
    std::string keyError;
    std::optional<Key> privateKey =
        parse_key(std::string_view(reinterpret_cast<const char*>(privateText.data()), privateText.size()), &keyError);
    if (!privateKey) {
        error = WgError{WgError::Kind::PrivateKey, keyError, std::nullopt};
        return std::nullopt;
    }
    KeyPair pair = KeyPair::fromPrivate(*privateKey);
    // The pair has been built by now, so this separate copy of the private key is no longer
    // needed.
    Crypto::wipe(privateKey->data(), privateKey->size());
    return pair;
}

bool write_key_pair_file(const std::string& path, const KeyPair& pair, WgError& error) {
    const Platform::SecretBuffer text = key_pair_secret_text(pair);
    Platform::ReplacingFile file;
    int result = file.open(path, 0600);
    if (result == 0) result = file.write(text.data(), text.size());
    // Each step runs only if the ones before returned 0, so a failed write is never committed.
    if (result == 0) result = file.commit();
    if (result != 0) {
        // A positive result is an errno value; a negative one has no such text and is reported as
        // EIO.
        error = error_of(WgError::Kind::WriteKeyPair, errno_text(result > 0 ? result : EIO));
        return false;
    }
    return true;
}

std::optional<std::string> resolve_key_pair_path(const std::string& path, const std::string& projectFolder,
                                                 WgError& error) {
    if (path.empty()) {
        error = WgError{WgError::Kind::EmptyKeyPairPath, "", std::nullopt};
        return std::nullopt;
    }
    std::filesystem::path candidate(path);
    // "keys/a.json" in project folder "/p" becomes "/p/keys/a.json"; an absolute path ignores the
    // folder.
    if (candidate.is_relative()) {
        if (projectFolder.empty()) {
            error = error_of(WgError::Kind::KeyPairPath, "a relative key pair path needs a project folder");
            return std::nullopt;
        }
        candidate = std::filesystem::path(projectFolder) / candidate;
    }
    std::error_code code;
    // canonical resolves symbolic links and needs an existing file, so a missing key file already
    // fails here as KeyPairPath, not later as ReadKeyPair. The error_code overload reports this
    // without throwing.
    std::filesystem::path canonical = std::filesystem::canonical(candidate, code);
    if (code) {
        error = error_of(WgError::Kind::KeyPairPath, code.message() + " (os error " + std::to_string(code.value()) + ")");
        return std::nullopt;
    }
    return canonical.string();
}

// `out` is returned only when every step has succeeded, so callers never get partly filled
// settings.
std::optional<TunnelSettings> convert_encryption_settings(const Config::LinkEncryptionSettings& settings,
                                                          const std::string& projectFolder, WgError& error) {
    std::optional<std::string> path = resolve_key_pair_path(settings.private_key_path, projectFolder, error);
    if (!path) return std::nullopt;
    std::optional<KeyPair> pair = read_key_pair(*path, error);
    if (!pair) return std::nullopt;
    TunnelSettings out;
    out.keyPair = *pair;
    for (const std::string& text : settings.allowed_public_keys) {
        std::string keyError;
        std::optional<Key> key = parse_key(repair_utf8(text), &keyError);
        if (!key) {
            // One bad key refuses the whole list instead of being left out, so a typing error
            // cannot go unnoticed.
            error = WgError{WgError::Kind::PublicKey, keyError, std::nullopt};
            return std::nullopt;
        }
        out.allowedPublicKeys.push_back(*key);
    }
    // Bad keys have already returned above, so an empty list here means the settings named none.
    if (out.allowedPublicKeys.empty()) {
        error = WgError{WgError::Kind::MissingAllowedPublicKeys, "", std::nullopt};
        return std::nullopt;
    }
    // Blank inner addresses are allowed and become 0; source and destination have separate error
    // kinds, so the message shows which one was wrong.
    std::optional<uint32_t> source = parse_internal_address(settings.internal_source_ip);
    if (!source) {
        error = error_of(WgError::Kind::ParseInternalSourceAddress, "invalid IP address syntax");
        return std::nullopt;
    }
    std::optional<uint32_t> destination = parse_internal_address(settings.internal_destination_ip);
    if (!destination) {
        error = error_of(WgError::Kind::ParseInternalDestinationAddress, "invalid IP address syntax");
        return std::nullopt;
    }
    out.internalSourceIp = *source;
    out.internalDestinationIp = *destination;
    return out;
}

}  // namespace Mirn::Tunnel
