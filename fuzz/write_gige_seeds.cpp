// Writes the seed files of the GigE Vision fuzz targets into a folder: for "gvsp" a frame with
// leader, payloads (standard and extended ids), trailer and a wrap of the block id; for "gvcp"
// acknowledges of every kind the channel waits for; for "discovery" a discovery acknowledge.
//   write_gige_seeds <gvsp|gvcp|discovery> <folder>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/gige_fuzz_input.h"
#include "fuzz/seed_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Mirn::FuzzInput::append_datagram;

Bytes gvsp(int format, uint32_t block, uint32_t packet, size_t body, bool extended) {
    const size_t h = extended ? 20 : 8;
    Bytes d(h + body, 0x11);
    d[0] = d[1] = 0;
    if (extended) {
        d[4] = uint8_t(0x80 | format);
        for (int i = 0; i < 4; ++i) d[12 + i] = uint8_t(block >> (24 - 8 * i)), d[16 + i] = uint8_t(packet >> (24 - 8 * i));
    } else {
        d[2] = uint8_t(block >> 8), d[3] = uint8_t(block), d[4] = uint8_t(format);
        d[5] = uint8_t(packet >> 16), d[6] = uint8_t(packet >> 8), d[7] = uint8_t(packet);
    }
    if (format == 1 || format == 2) {
        d[h + 2] = 0, d[h + 3] = 1;
        if (format == 1) d[h + 19] = 32, d[h + 23] = 8;  // 32 x 8
    }
    return d;
}

Bytes ack(uint16_t status, uint16_t code, uint16_t length, uint16_t id) {
    Bytes d(8 + length, 0);
    d[0] = uint8_t(status >> 8), d[1] = uint8_t(status), d[2] = uint8_t(code >> 8), d[3] = uint8_t(code);
    d[4] = uint8_t(length >> 8), d[5] = uint8_t(length), d[6] = uint8_t(id >> 8), d[7] = uint8_t(id);
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <gvsp|gvcp|discovery> <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1], folder = argv[2];
    bool ok = true;
    if (target == "gvsp") {
        for (bool extended : {false, true}) {
            Bytes seed = {9, 180};
            for (uint32_t block : {65535u, 0u}) {
                append_datagram(seed, gvsp(1, block, 0, 36, extended));
                for (uint32_t id = 1; id <= 4; ++id) append_datagram(seed, gvsp(3, block, id, 64, extended));
                append_datagram(seed, gvsp(2, block, 5, 8, extended));
            }
            ok &= Mirn::FuzzInput::write_seed_file(folder, extended ? "extended" : "standard", seed);
        }
    } else if (target == "gvcp") {
        Bytes seed = {0x02};
        append_datagram(seed, ack(0, 0x0083, 4, 1));       // privilege
        append_datagram(seed, ack(0x8006, 0x0083, 4, 1));  // denied
        Bytes url = ack(0, 0x0085, 4 + 64, 6);
        const std::string text = "Local:camera.zip;8000;1A2B";
        std::copy(text.begin(), text.end(), url.begin() + 12);
        append_datagram(seed, url);
        Bytes chunk = ack(0, 0x0085, 4 + 512, 7);
        chunk[10] = 0x80;
        append_datagram(seed, chunk);
        Bytes reg = ack(0, 0x0081, 4, 12);
        append_datagram(seed, reg);
        append_datagram(seed, ack(0, 0x0085, 4 + 8, 13));
        append_datagram(seed, ack(0, 0x0085, 4 + 512, 14));
        append_datagram(seed, ack(0x0100, 0x0083, 4, 15));
        append_datagram(seed, ack(0, 0x0087, 4, 16));
        ok &= Mirn::FuzzInput::write_seed_file(folder, "acks", seed);
        seed[0] = 0x33;
        ok &= Mirn::FuzzInput::write_seed_file(folder, "acks_configuring", seed);
    } else if (target == "discovery") {
        Bytes d = ack(0, 0x0003, 248, 0xFFFF);
        d[44] = 10, d[47] = 2;
        for (size_t i = 80; i < 256; ++i) d[i] = 'A' + uint8_t(i % 26);
        ok &= Mirn::FuzzInput::write_seed_file(folder, "ack", d);
        d.resize(255);
        ok &= Mirn::FuzzInput::write_seed_file(folder, "short", d);
    } else {
        return 2;
    }
    return ok ? 0 : 1;
}
