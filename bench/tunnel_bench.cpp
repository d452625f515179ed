// The encrypted tunnel's data path on one core: a 1400-byte inner packet (a 1380-byte link
// datagram in its 20-byte IPv4 header) encrypted by one tunnel and decrypted by the other, against
// OpenSSL's raw ChaCha20-Poly1305 sealing and opening 1400 bytes (the ceiling, as in
// `openssl speed -evp chacha20-poly1305`). Bytes per second count the 1400 inner bytes.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "tunnel/tunnel_core.h"
#include "tunnel/wg_crypto.h"

namespace {

using namespace Mirn::Tunnel;

constexpr size_t kInnerSize = 1400;

struct EstablishedPair {
    uint64_t mono = 1000000000000ull;
    uint64_t unix = 1700000000000000000ull;
    KeyPair keyA = KeyPair::generate();
    KeyPair keyB = KeyPair::generate();
    TunnelEndpoint addrA = TunnelEndpoint::ipv4(0x0100007f, 1000);
    TunnelEndpoint addrB = TunnelEndpoint::ipv4(0x0100007f, 2000);
    std::unique_ptr<TunnelCore> a;
    std::unique_ptr<TunnelCore> b;

    EstablishedPair() {
        TunnelClock clock;
        clock.monotonicNs = [this] { return mono; };
        clock.unixNs = [this] { return unix; };
        a = std::make_unique<TunnelCore>(TunnelSettings{{keyB.publicKey}, keyA, 0x0100000a, 0x0200000a}, addrB, clock);
        b = std::make_unique<TunnelCore>(TunnelSettings{{keyA.publicKey}, keyB, 0x0200000a, 0x0100000a}, std::nullopt, clock);
        std::vector<uint8_t> first = {'h', 2};
        std::vector<TunnelDatagram> out;
        a->send(first, out);
        // Handshake: A's initiation, B's response, A's queued datagram.
        for (int round = 0; round < 4 && !out.empty(); ++round) {
            std::vector<TunnelDatagram> replies;
            for (TunnelDatagram& d : out) {
                const bool toB = d.to.port() == 2000;
                (toB ? b : a)->receive(d.bytes, toB ? addrA : addrB, replies);
            }
            out.swap(replies);
        }
    }
};

void BM_TunnelEncryptDecrypt1400(benchmark::State& state) {
    EstablishedPair pair;
    const std::vector<uint8_t> payload(kInnerSize - 20, 0x5a);
    std::vector<TunnelDatagram> out;
    std::vector<TunnelDatagram> replies;
    size_t delivered = 0;
    for (auto _ : state) {
        out.clear();
        pair.a->send(payload, out);
        for (TunnelDatagram& d : out) delivered += pair.b->receive(d.bytes, pair.addrA, replies).has_value();
        replies.clear();
    }
    if (delivered != static_cast<size_t>(state.iterations())) state.SkipWithError("datagrams were lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInnerSize));
}
BENCHMARK(BM_TunnelEncryptDecrypt1400);

// The protocol's AEAD alone (per-thread contexts, 64-bit counter nonce).
void BM_WireGuardAead1400(benchmark::State& state) {
    Crypto::Bytes32 key{};
    Crypto::random_bytes(key.data(), key.size());
    std::vector<uint8_t> plain(kInnerSize, 0x5a), sealed(kInnerSize + 16), opened(kInnerSize);
    uint64_t counter = 0;
    for (auto _ : state) {
        Crypto::aead_seal(key, counter, plain, {}, sealed.data());
        if (!Crypto::aead_open(key, counter, sealed, {}, opened.data())) state.SkipWithError("open failed");
        ++counter;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInnerSize));
}
BENCHMARK(BM_WireGuardAead1400);

// OpenSSL's EVP ChaCha20-Poly1305, seal and open, contexts kept: the ceiling.
void BM_OpenSslChaCha20Poly1305_1400(benchmark::State& state) {
    unsigned char key[32], nonce[12] = {}, tag[16];
    Crypto::random_bytes(key, sizeof key);
    std::vector<unsigned char> plain(kInnerSize, 0x5a), sealed(kInnerSize), opened(kInnerSize);
    EVP_CIPHER_CTX* seal = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* open = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(seal, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr);
    EVP_DecryptInit_ex(open, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr);
    uint64_t counter = 0;
    for (auto _ : state) {
        std::memcpy(nonce + 4, &counter, 8);
        int length = 0;
        EVP_EncryptInit_ex(seal, nullptr, nullptr, key, nonce);
        EVP_EncryptUpdate(seal, sealed.data(), &length, plain.data(), static_cast<int>(plain.size()));
        EVP_EncryptFinal_ex(seal, sealed.data() + length, &length);
        EVP_CIPHER_CTX_ctrl(seal, EVP_CTRL_AEAD_GET_TAG, 16, tag);
        EVP_DecryptInit_ex(open, nullptr, nullptr, key, nonce);
        EVP_DecryptUpdate(open, opened.data(), &length, sealed.data(), static_cast<int>(sealed.size()));
        EVP_CIPHER_CTX_ctrl(open, EVP_CTRL_AEAD_SET_TAG, 16, tag);
        if (EVP_DecryptFinal_ex(open, opened.data() + length, &length) != 1) state.SkipWithError("open failed");
        ++counter;
    }
    EVP_CIPHER_CTX_free(seal);
    EVP_CIPHER_CTX_free(open);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInnerSize));
}
BENCHMARK(BM_OpenSslChaCha20Poly1305_1400);

}  // namespace

BENCHMARK_MAIN();
