// Seed files of the RTP fuzz target (rtp_depay_fuzz.cpp): H.264 runs of single units, STAP-A
// and FU-A, JPEG runs with standard and in-band tables and restart markers, and a sequence
// parameter set. Usage: mirn_write_rtp_seeds <folder>.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void add_packet(Bytes& run, uint16_t seq, uint32_t ts, bool marker, const Bytes& payload) {
    const Bytes header = {0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | 96), static_cast<uint8_t>(seq >> 8),
                          static_cast<uint8_t>(seq), static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                          static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 0, 0, 0, 7};
    const size_t length = header.size() + payload.size();
    run.push_back(static_cast<uint8_t>(length));
    run.push_back(static_cast<uint8_t>(length >> 8));
    run.insert(run.end(), header.begin(), header.end());
    run.insert(run.end(), payload.begin(), payload.end());
}

bool write(const std::string& folder, const char* name, const Bytes& bytes) {
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    Bytes h264 = {0};
    add_packet(h264, 1, 100, false, {0x18, 0, 3, 0x67, 0x42, 0x00, 0, 2, 0x68, 0xCE});
    add_packet(h264, 2, 100, false, {0x7C, 0x85, 1, 2, 3});
    add_packet(h264, 3, 100, true, {0x7C, 0x45, 4, 5});
    add_packet(h264, 4, 200, true, {0x41, 9, 9});
    Bytes jpeg = {1};
    add_packet(jpeg, 1, 100, false, {0, 0, 0, 0, 1, 50, 2, 2, 0xF0, 0x0F});
    add_packet(jpeg, 2, 100, true, {0, 0, 0, 2, 1, 50, 2, 2, 0xFF, 0xD9});
    Bytes tables = {0, 0, 0, 0, 65, 255, 1, 1, 0, 4, 0, 1, 0, 0, 0, 128};
    for (int i = 0; i < 128; ++i) tables.push_back(static_cast<uint8_t>(i + 1));
    tables.push_back(0x55);
    add_packet(jpeg, 3, 200, true, tables);
    const Bytes sps = {2, 100, 0, 40, 0xAC, 0xD9, 0x40, 0x78, 0x02, 0x27, 0xE5, 0xC0, 0x44, 0x00, 0x00, 0x03,
                       0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0xC8, 0x3C, 0x60, 0xC6, 0x58};
    return write(folder, "h264", h264) && write(folder, "jpeg", jpeg) && write(folder, "sps", sps) ? 0 : 1;
}
