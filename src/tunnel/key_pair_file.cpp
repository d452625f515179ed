#include "tunnel/key_pair_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "codec/json_reader.h"
#include "generated_settings/network_manager_settings.h"
#include "platform/platform.h"
#include "tunnel/wg_crypto.h"
#include "utils/ipv4.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn::Tunnel {
namespace {

WgError error_of(WgError::Kind kind, std::string inner) { return WgError{kind, "", InnerError{std::move(inner)}}; }

std::string errno_text(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

bool read_text_file(const std::string& path, std::string& text, int& code) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        code = errno;
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & 0077) != 0) {
        MIRN_LOG_WARN("Key pair file %s can be read by other users; it should have mode 0600", path.c_str());
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            code = errno;
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > (1u << 20)) {  // a key-pair file is 122 bytes; refuse to slurp a wrong path
            code = EFBIG;
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// The two key texts of a key-pair file's JSON.
bool key_texts_of(const std::string& text, std::string& privateText, std::string& error) {
    std::vector<json::Token> tokens;
    if (!json::tokenize_text(text, tokens, error)) return false;
    using K = json::Token::Kind;
    json::Cursor c(tokens);
    const json::Token* first = c.peek();
    if (first && first->kind == K::BeginArray) {
        c.take();
        std::string texts[2];
        for (std::string& t : texts) {
            const json::Token* item = c.peek();
            if (!item || item->kind != K::String) return c.fail("expected a key text"), error = c.error(), false;
            t = c.take().text;
        }
        const json::Token* end = c.peek();
        if (!end || end->kind != K::EndArray) return error = "invalid length, expected 2 elements", false;
        privateText = texts[0];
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
            if (seen) return error = "duplicate field `" + key + "`", false;
            seen = true;
            if (!value || value->kind != K::String) return error = "invalid type: expected a string", false;
            if (key == "private_key") privateText = value->text;
            c.take();
        } else if (!c.skip()) {
            return error = c.error(), false;
        }
    }
    if (!havePrivate) return error = "missing field `private_key`", false;
    if (!havePublic) return error = "missing field `public_key`", false;
    return true;
}

// Blank (after trimming) is 0.0.0.0: a link without inner addresses.
std::optional<uint32_t> parse_internal_address(const std::string& text) {
    const std::string trimmed = trim(text.c_str());
    if (trimmed.empty()) return 0u;
    return parse_ipv4(trimmed.c_str());
}

}  // namespace

std::string key_pair_file_text(const KeyPair& pair) {
    std::string privateText = key_text(pair.privateKey.bytes);
    std::string text = "{\"private_key\":\"" + privateText + "\",\"public_key\":\"" + key_text(pair.publicKey) + "\"}";
    Crypto::wipe(privateText.data(), privateText.size());
    return text;
}

std::optional<KeyPair> read_key_pair(const std::string& path, WgError& error) {
    std::string text;
    int code = 0;
    if (!read_text_file(path, text, code)) {
        error = error_of(WgError::Kind::ReadKeyPair, errno_text(code));
        return std::nullopt;
    }
    if (!is_valid_utf8(text)) {
        error = error_of(WgError::Kind::ReadKeyPair, "stream did not contain valid UTF-8");
        Crypto::wipe(text.data(), text.size());
        return std::nullopt;
    }
    std::string privateText;
    std::string jsonError;
    const bool parsed = key_texts_of(text, privateText, jsonError);
    Crypto::wipe(text.data(), text.size());
    if (!parsed) {
        error = error_of(WgError::Kind::DeserializeKeyPair, jsonError);
        return std::nullopt;
    }
    std::string keyError;
    std::optional<Key> privateKey = parse_key(privateText, &keyError);
    Crypto::wipe(privateText.data(), privateText.size());
    if (!privateKey) {
        error = WgError{WgError::Kind::PrivateKey, keyError, std::nullopt};
        return std::nullopt;
    }
    KeyPair pair = KeyPair::fromPrivate(*privateKey);
    Crypto::wipe(privateKey->data(), privateKey->size());
    return pair;
}

bool write_key_pair_file(const std::string& path, const KeyPair& pair, WgError& error) {
    std::string text = key_pair_file_text(pair);
    Platform::ReplacingFile file;
    int result = file.open(path, 0600);
    if (result == 0) result = file.write(text.data(), text.size());
    if (result == 0) result = file.commit();
    Crypto::wipe(text.data(), text.size());
    if (result != 0) {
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
    if (candidate.is_relative()) {
        if (projectFolder.empty()) {
            error = error_of(WgError::Kind::KeyPairPath, "a relative key pair path needs a project folder");
            return std::nullopt;
        }
        candidate = std::filesystem::path(projectFolder) / candidate;
    }
    std::error_code code;
    std::filesystem::path canonical = std::filesystem::canonical(candidate, code);
    if (code) {
        error = error_of(WgError::Kind::KeyPairPath, code.message() + " (os error " + std::to_string(code.value()) + ")");
        return std::nullopt;
    }
    return canonical.string();
}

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
            error = WgError{WgError::Kind::PublicKey, keyError, std::nullopt};
            return std::nullopt;
        }
        out.allowedPublicKeys.push_back(*key);
    }
    if (out.allowedPublicKeys.empty()) {
        error = WgError{WgError::Kind::MissingAllowedPublicKeys, "", std::nullopt};
        return std::nullopt;
    }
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
