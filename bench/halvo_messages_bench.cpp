// Halvo service messages against libcbor: decoding a ListRelayResponse of 10,000 relays and a 1 MB
// ProjectResponse::Project against cbor_load of the same bytes (which only builds its item tree),
// and encoding a 1 MB UploadProject against cbor_serialize of the same item, built beforehand.

#include <benchmark/benchmark.h>

#include <cbor.h>

#include "plugins/halvo/halvo_shared/message_codec.h"

namespace {

using namespace Mirn::halvo_shared;

// This counts payload bytes before encoding. With one- and two-byte heads the encoded body comes
// to nearly twice as much.
constexpr size_t kProjectBytes = 1 << 20;

// A byte below 24 fits in its CBOR head, while 24 to 255 need one byte more: 23 encodes as 17 hex,
// 24 as 18 18. About 232 of 256 values are therefore the longer kind.
std::vector<uint8_t> project_bytes() {
    // Compressed data looks random: most bytes take the two-byte head.
    std::vector<uint8_t> data(kProjectBytes);
    // The fixed seed gives each run the same bytes. It must not be zero, because the shifts and
    // xors below would then yield zero for ever.
    uint32_t x = 2463534242u;
    for (uint8_t& b : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return data;
}

std::vector<uint8_t> relay_list_body() {
    ListRelaySuccess success;
    for (size_t i = 0; i < 10000; ++i) {
        RelayInformation relay;
        for (size_t k = 0; k < 16; ++k) relay.id.bytes[k] = static_cast<uint8_t>(i * 31 + k);
        relay.ip.ip = {10, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 200};
        success.relays.push_back(relay);
    }
    std::vector<uint8_t> body;
    encode_value(ServerMessage(Value<"ListRelayResponse", ListRelayResponse>{ListRelayResponse(success)}), body);
    return body;
}

std::vector<uint8_t> project_body() {
    std::vector<uint8_t> body;
    encode_value(ServerMessage(Value<"ProjectResponse", ProjectResponse>{ProjectResponse(ProjectData{{project_bytes()}})}), body);
    return body;
}

ClientMessage upload() {
    Authenticated a;
    a.message = AuthenticatedClientMessage(
        Value<"ProjectRequest", ProjectRequest>{ProjectRequest(UploadProject{VehicleId{}, Bytes{project_bytes()}})});
    return ClientMessage(std::move(a));
}

// The caller encodes the body before the loop, so only decoding is timed. A fresh message each
// round puts its construction and destruction in the time too.
void decode(benchmark::State& state, const std::vector<uint8_t>& body) {
    for (auto _ : state) {
        ServerMessage message;
        if (!decode_server_message(body, message)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(message);
    }
    // The rate is in encoded bytes, the same measure as in libcbor_load, so the two can be
    // compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void libcbor_load(benchmark::State& state, const std::vector<uint8_t>& body) {
    for (auto _ : state) {
        cbor_load_result result{};
        cbor_item_t* item = cbor_load(body.data(), body.size(), &result);
        if (!item) state.SkipWithError("cbor_load failed");
        benchmark::DoNotOptimize(item);
        // Dropping the only reference frees the whole tree inside the timed loop, as the message's
        // destructor does in decode.
        cbor_decref(&item);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// The temporary body lives until decode returns, so the reference stays valid throughout the loop.
void BM_ListRelayDecode(benchmark::State& state) { decode(state, relay_list_body()); }
BENCHMARK(BM_ListRelayDecode)->Unit(benchmark::kMillisecond);
void BM_ListRelayLibcborLoad(benchmark::State& state) { libcbor_load(state, relay_list_body()); }
BENCHMARK(BM_ListRelayLibcborLoad)->Unit(benchmark::kMillisecond);
void BM_ProjectDecode(benchmark::State& state) { decode(state, project_body()); }
BENCHMARK(BM_ProjectDecode)->Unit(benchmark::kMillisecond);
void BM_ProjectLibcborLoad(benchmark::State& state) { libcbor_load(state, project_body()); }
BENCHMARK(BM_ProjectLibcborLoad)->Unit(benchmark::kMillisecond);

void BM_UploadEncode(benchmark::State& state) {
    const ClientMessage message = upload();
    // Declared outside the loop so that its storage can be reused between rounds.
    std::vector<uint8_t> body;
    for (auto _ : state) {
        encode_client_message(message, body);
        benchmark::DoNotOptimize(body.data());
    }
    // The size is read after the loop because the body is empty until the first encode.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_UploadEncode)->Unit(benchmark::kMillisecond);

void BM_UploadLibcborSerialize(benchmark::State& state) {
    // The same item, built by loading our bytes; serialised into a buffer of the right size.
    std::vector<uint8_t> ours;
    encode_client_message(upload(), ours);
    cbor_load_result result{};
    cbor_item_t* item = cbor_load(ours.data(), ours.size(), &result);
    std::vector<uint8_t> buffer(ours.size());
    for (auto _ : state) {
        const size_t written = cbor_serialize(item, buffer.data(), buffer.size());
        // cbor_serialize returns 0 when the buffer is too small, so this catches that as well as a
        // different length. The contents are not compared.
        if (written != ours.size()) state.SkipWithError("cbor_serialize wrote another size");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ours.size()));
    cbor_decref(&item);
}
BENCHMARK(BM_UploadLibcborSerialize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
