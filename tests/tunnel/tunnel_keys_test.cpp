// Key texts, key-pair files (atomic write with mode 0600, the accepted JSON forms, derived public
// key), key-pair path resolution against the project folder, and the conversion of a link's
// encryption settings with its order of checks.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "generated_settings/network_manager_settings.h"
#include "tunnel/key_pair_file.h"
#include "support/test_support.h"
#include "tunnel/wg_crypto.h"

namespace Mirn::Tunnel {
namespace {

namespace fs = std::filesystem;

// Checks how WireGuard keys are read, stored, located and kept in memory, using freshly generated
// key pairs so that no test depends on a fixed key. The disk tests write files through
// write_key_pair_file, or raw through TempFolder when the text must be odd or broken, and then
// read them back. Failures come out through a WgError that several calls in a test share, so it is
// examined right after the call that failed. A TempFolder deletes its contents when it goes out of
// scope and must outlive every use of its paths. The process's working folder is the one global
// state changed here, and the test that changes it also restores it.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // The process id keeps parallel test runs apart; the random number keeps apart two folders
        // of one process, as when a test holds `project` and `elsewhere` at once.
        path = fs::temp_directory_path() / ("mirn_tunnel_keys_" + std::to_string(getpid()) + "_" +
                                            std::to_string(Crypto::random_u32()));
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::string& text) const {
        const fs::path file = path / name;
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }
};

TEST(TunnelKeys, KeyTextsParseOrSayWhy) {
    const KeyPair pair = KeyPair::generate();
    const Key& key = pair.publicKey;
    std::string hexLower, hexUpper;
    for (uint8_t b : key) {
        // Two hex digits and the terminating NUL that snprintf writes.
        char two[3];
        snprintf(two, sizeof two, "%02x", b);
        hexLower += two;
        snprintf(two, sizeof two, "%02X", b);
        hexUpper += two;
    }
    const std::string base64 = key_text(key);
    // 32 bytes in base64: the first 30 give 40 characters, the last 2 give three more and one '=',
    // 44 in all.
    ASSERT_EQ(base64.size(), 44u);
    EXPECT_EQ(base64.back(), '=');
    for (const std::string& text : {hexLower, hexUpper, base64}) {
        std::optional<Key> parsed = parse_key(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, key);
    }
    struct Case {
        std::string text;
        const char* error;
    };
    std::string nonAscii = hexLower;
    // Two digits give way to the two bytes of one UTF-8 character, so the length stays 64 and the
    // error must come from the character, not the size.
    nonAscii.replace(10, 2, "\xc3\xa9");
    std::string badBits = base64;
    // Index 42 is the last character before '='. Its six bits hold four of the key's and two spare
    // ones that must be zero; 'B' (1) and 'C' (2) each set a spare bit.
    badBits[42] = badBits[42] == 'B' ? 'C' : 'B';  // a bit below the last byte set: not canonical
    // A wrong length is not reported as a size error in every case: 0, 63 and 65 characters are,
    // but base64 that lost its '=' (43 characters) counts as an illegal character. Code that tells
    // the two messages apart has to allow for this.
    const std::vector<Case> cases = {
        {"", "Illegal key size"},
        {hexLower.substr(1), "Illegal key size"},
        {hexLower + "0", "Illegal key size"},
        {nonAscii, "Illegal character in key"},
        {"zz" + hexLower.substr(2), "Illegal character in key"},
        {base64.substr(0, 43), "Illegal character in key"},
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "Illegal character in key"},  // 33 bytes
        {base64.substr(0, 10) + "*" + base64.substr(11), "Illegal character in key"},
        {badBits, "Illegal character in key"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a message left by an earlier case cannot satisfy the comparison.
        std::string error;
        EXPECT_FALSE(parse_key(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(TunnelKeys, KeyPairFileIsPrivateAtomicAndReadBack) {
    TempFolder folder;
    const std::string path = (folder.path / "station.json").string();
    const KeyPair pair = KeyPair::generate();
    WgError error;
    ASSERT_TRUE(write_key_pair_file(path, pair, error)) << error.debugText();
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // st_mode also carries the file type; the mask leaves just the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = key_pair_file_text(pair);
    // 16 characters up to the first key, 44 of key, 16 up to the second, 44 of key and 2 to close:
    // 122. A space or a final newline would show here.
    EXPECT_EQ(text.size(), 122u);
    EXPECT_EQ(text, "{\"private_key\":\"" + key_text(pair.privateKey.bytes()) + "\",\"public_key\":\"" +
                        key_text(pair.publicKey) + "\"}");
    std::optional<KeyPair> read = read_key_pair(path, error);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->privateKey.bytes(), pair.privateKey.bytes());
    EXPECT_EQ(read->publicKey, pair.publicKey);
    // Replacing keeps 0600 and leaves no temporary file behind.
    const KeyPair other = KeyPair::generate();
    ASSERT_TRUE(write_key_pair_file(path, other, error));
    EXPECT_EQ(read_key_pair(path, error)->publicKey, other.publicKey);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator{}), 1);
    // A folder that does not exist cannot be written.
    EXPECT_FALSE(write_key_pair_file((folder.path / "missing" / "k.json").string(), pair, error));
    EXPECT_EQ(error.text(), "Failed to write key pair to path");
}

TEST(TunnelKeys, KeyPairFileForms) {
    TempFolder folder;
    const KeyPair pair = KeyPair::generate();
    // Its public key is well formed but belongs to another private key, so a reader that trusted
    // the stored field would return a visibly different pair.
    const KeyPair stranger = KeyPair::generate();
    const std::string priv = key_text(pair.privateKey.bytes());
    const std::string pub = key_text(pair.publicKey);
    struct Case {
        std::string text;
        std::optional<WgError::Kind> error;  // none: reads as `pair`
    };
    // The forms fall into stages. Bytes that are not UTF-8 fail as ReadKeyPair, JSON of the wrong
    // shape as DeserializeKeyPair, and a well-shaped file with an unusable private key as
    // PrivateKey. Field order and unknown fields do not matter, and a two-element array is
    // accepted. The public key must be present, yet its text may be nonsense because it is derived
    // anew.
    const std::vector<Case> cases = {
        {"{\"private_key\":\"" + priv + "\",\"public_key\":\"" + pub + "\"}\n", std::nullopt},
        // The stored public key is not used: the derived one is.
        {"{\"private_key\":\"" + priv + "\",\"public_key\":\"" + key_text(stranger.publicKey) + "\"}", std::nullopt},
        {"{\"public_key\":\"nonsense\", \"comment\": [1, {\"x\": 2}], \"private_key\":\"" + priv + "\"}", std::nullopt},
        {"[\"" + priv + "\", \"" + pub + "\"]", std::nullopt},
        {"{\"private_key\":\"" + priv + "\",\"private_key\":\"" + priv + "\",\"public_key\":\"" + pub + "\"}",
         WgError::Kind::DeserializeKeyPair},
        {"{\"private_key\":\"" + priv + "\"}", WgError::Kind::DeserializeKeyPair},
        {"{\"private_key\":\"" + priv + "\",\"public_key\":\"" + pub + "\"} x", WgError::Kind::DeserializeKeyPair},
        {"{\"private_key\":5,\"public_key\":\"" + pub + "\"}", WgError::Kind::DeserializeKeyPair},
        {"not json", WgError::Kind::DeserializeKeyPair},
        {"{\"private_key\":\"short\",\"public_key\":\"" + pub + "\"}", WgError::Kind::PrivateKey},
        {"\xff\xfe", WgError::Kind::ReadKeyPair},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets a file of its own: k0.json, k1.json and so on.
        const std::string path = folder.write("k" + std::to_string(n++) + ".json", c.text);
        WgError error;
        std::optional<KeyPair> read = read_key_pair(path, error);
        if (!c.error) {
            ASSERT_TRUE(read) << error.debugText();
            EXPECT_EQ(read->privateKey.bytes(), pair.privateKey.bytes());
            EXPECT_EQ(read->publicKey, pair.publicKey);
        } else {
            EXPECT_FALSE(read);
            EXPECT_EQ(error.kind, *c.error);
        }
    }
    WgError error;
    EXPECT_FALSE(read_key_pair((folder.path / "absent.json").string(), error));
    EXPECT_EQ(error.text(), "Failed to read key pair from path");
    ASSERT_TRUE(error.source());
    // Error 2 is ENOENT on Linux; the system's reason sits in the source, while the outer text
    // stays general.
    EXPECT_NE(error.source()->text.find("os error 2"), std::string::npos);
    folder.write("short.json", "{\"private_key\":\"abc\",\"public_key\":\"abc\"}");
    // Only the error matters here. Unlike the read failure above, this text joins the outer
    // message and the key parser's reason in one line.
    read_key_pair((folder.path / "short.json").string(), error);
    EXPECT_EQ(error.text(), "Invalid private key: Illegal key size");
}

TEST(TunnelKeys, RelativePathsResolveAgainstTheProjectFolderOnly) {
    TempFolder project;
    TempFolder elsewhere;
    fs::create_directories(project.path / "keys");
    const KeyPair pair = KeyPair::generate();
    WgError error;
    ASSERT_TRUE(write_key_pair_file((project.path / "keys" / "own.json").string(), pair, error));
    // The same file name exists here, so a lookup that fell back to the working folder would
    // succeed and be noticed.
    ASSERT_TRUE(write_key_pair_file((elsewhere.path / "own.json").string(), pair, error));

    std::optional<std::string> resolved = resolve_key_pair_path("keys/own.json", project.path.string(), error);
    ASSERT_TRUE(resolved);
    // The resolved path is canonical; comparing with the plain joined path would fail where the
    // temporary folder is reached through a symbolic link.
    EXPECT_EQ(*resolved, fs::canonical(project.path / "keys" / "own.json").string());
    // The working folder holds a file of that name; it is never taken.
    const fs::path previous = fs::current_path();
    fs::current_path(elsewhere.path);
    EXPECT_FALSE(resolve_key_pair_path("own.json", project.path.string(), error));
    EXPECT_EQ(error.kind, WgError::Kind::KeyPairPath);
    // With no project folder a relative path has no base and is refused, even though the working
    // folder holds the file at this moment.
    EXPECT_FALSE(resolve_key_pair_path("own.json", "", error));
    EXPECT_EQ(error.kind, WgError::Kind::KeyPairPath);
    // Restored before `elsewhere` is deleted, since the working folder belongs to the whole
    // process and later tests would otherwise run in a removed one.
    fs::current_path(previous);
    // An absolute path is taken as it stands, even outside the project folder.
    EXPECT_TRUE(resolve_key_pair_path((elsewhere.path / "own.json").string(), project.path.string(), error));
    EXPECT_FALSE(resolve_key_pair_path("", project.path.string(), error));
    EXPECT_EQ(error.text(), "Empty key pair path");
}

TEST(TunnelKeys, EncryptionSettingsBecomeTunnelSettingsInTheirOrderOfChecks) {
    TempFolder project;
    const KeyPair own = KeyPair::generate();
    const KeyPair peer = KeyPair::generate();
    WgError error;
    ASSERT_TRUE(write_key_pair_file((project.path / "own.json").string(), own, error));
    Config::LinkEncryptionSettings good;
    good.enable = true;
    good.private_key_path = "own.json";
    good.allowed_public_keys = {key_text(peer.publicKey)};
    // The surrounding spaces are deliberate: the conversion has to trim them before parsing.
    good.internal_source_ip = " 10.0.0.1 ";
    good.internal_destination_ip = "10.0.0.2";
    std::optional<TunnelSettings> settings = convert_encryption_settings(good, project.path.string(), error);
    ASSERT_TRUE(settings) << error.debugText();
    EXPECT_EQ(settings->keyPair.publicKey, own.publicKey);
    ASSERT_EQ(settings->allowedPublicKeys.size(), 1u);
    EXPECT_EQ(settings->allowedPublicKeys[0], peer.publicKey);
    const uint8_t src[4] = {10, 0, 0, 1};
    // Compared byte by byte because the address is held in network order: 10 comes first in memory
    // whatever the host's byte order.
    EXPECT_EQ(std::memcmp(&settings->internalSourceIp, src, 4), 0);
    // Blank inner addresses are 0.0.0.0 (the tunnel then reports the outer sender).
    Config::LinkEncryptionSettings blank = good;
    blank.internal_source_ip = "";
    blank.internal_destination_ip = "  ";
    settings = convert_encryption_settings(blank, project.path.string(), error);
    ASSERT_TRUE(settings) << error.debugText();
    EXPECT_EQ(settings->internalSourceIp, 0u);
    EXPECT_EQ(settings->internalDestinationIp, 0u);

    struct Case {
        std::function<void(Config::LinkEncryptionSettings&)> change;
        std::string text;
    };
    // Two cases break two settings at once, and the expected text shows which check runs first:
    // the empty path before the missing keys, the source address before the destination. The "bad"
    // key follows a valid one, so a single unusable entry rejects the whole list. "::1" is a valid
    // IPv6 address and still fails, as inner addresses are IPv4.
    const std::vector<Case> cases = {
        {[](auto& s) { s.private_key_path = ""; s.allowed_public_keys.clear(); }, "Empty key pair path"},
        {[](auto& s) { s.private_key_path = "missing.json"; }, "Invalid key pair path"},
        {[](auto& s) { s.allowed_public_keys.push_back("bad"); }, "Invalid public key: Illegal key size"},
        {[](auto& s) { s.allowed_public_keys.clear(); }, "Missing allowed public keys"},
        {[](auto& s) { s.internal_source_ip = "10.0.0"; s.internal_destination_ip = "x"; },
         "Failed to parse internal source address as IP"},
        {[](auto& s) { s.internal_destination_ip = "::1"; }, "Failed to parse internal destination address as IP"},
    };
    for (const Case& c : cases) {
        // Every case starts from the working settings, so changes do not add up from one case to
        // the next.
        Config::LinkEncryptionSettings changed = good;
        c.change(changed);
        EXPECT_FALSE(convert_encryption_settings(changed, project.path.string(), error));
        EXPECT_EQ(error.text(), c.text);
    }
}

TEST(TunnelKeys, SecretKeysLiveInMemoryNoDumpCopiesAndAreWipedWhenReleased) {
    // Declared outside the block so that the address can still be examined once the key is gone.
    const uint8_t* bytes = nullptr;
    {
        SecretKey key(KeyPair::generate().privateKey);
        bytes = key.bytes().data();
        // The key must hold something other than zeros, or finding zeros after the release would
        // prove nothing.
        EXPECT_NE(std::count(bytes, bytes + 32, 0), 32);
        // MADV_DONTDUMP: "dd" among the mapping's flags.
        const std::string flags = " " + TestUtil::vm_flags_of(bytes) + " ";
        EXPECT_NE(flags.find(" dd "), std::string::npos) << flags;
        // A copy has memory of its own, just as secret.
        const SecretKey copy = key;
        EXPECT_NE(copy.bytes().data(), bytes);
        EXPECT_EQ(copy.bytes(), key.bytes());
        EXPECT_NE((" " + TestUtil::vm_flags_of(copy.bytes().data()) + " ").find(" dd "), std::string::npos);
    }
    // Released secret memory stays mapped for the next secret, zeroed.
    EXPECT_EQ(std::count(bytes, bytes + 32, 0), 32);
}

TEST(TunnelKeys, AKeyPairFileReadsIntoSecretMemory) {
    // Through a file and back: the pair the file holds lives in secret memory on both sides.
    const KeyPair pair = KeyPair::generate();
    const std::string path = TestUtil::make_temp_dir("secret_key_pair") + "/pair.json";
    WgError error;
    ASSERT_TRUE(write_key_pair_file(path, pair, error)) << error.text();
    const std::optional<KeyPair> read = read_key_pair(path, error);
    ASSERT_TRUE(read) << error.text();
    EXPECT_EQ(read->privateKey.bytes(), pair.privateKey.bytes());
    // The key has passed through the file reader and an optional by now; the flag shows that its
    // bytes still ended up in memory excluded from core dumps.
    EXPECT_NE((" " + TestUtil::vm_flags_of(read->privateKey.bytes().data()) + " ").find(" dd "), std::string::npos);
}

}  // namespace
}  // namespace Mirn::Tunnel
