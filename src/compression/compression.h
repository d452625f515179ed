#pragma once
// LZ4 block compression of com-channel payloads. The compressed form of a buffer of data_size
// bytes with a header of header_size bytes is:
//   header (header_size bytes, copied unchanged, so a packet keeps its type field readable)
//   payload length n = data_size - header_size, u32 little-endian
//   one LZ4 block (block format: no frame, no checksum) that decodes to the n payload bytes
// Results go into a caller-owned PodVec that is reused from packet to packet: its length is set,
// its capacity grows when needed and never shrinks.
//
// Plain C-style boundary functions: null pointers and sizes that make no sense (negative, a
// header longer than the data) are the caller's bug and end the process. Malformed compressed
// data from a peer never does: decompress logs it and returns -1. Any thread; no shared state.

#include <cstdint>

#include "utils/pod_vec.h"

namespace mirn_rs::compression {

// Replaces what compressed_data held. Cannot fail for valid arguments. Incompressible input
// gives a form longer than the input; callers keep the uncompressed packet then.
void compress(const uint8_t* data, int32_t data_size, int32_t header_size, PodVec<uint8_t>* compressed_data);

// 0 with the header and the decoded payload in decompressed_data; -1, leaving it untouched,
// when the form is malformed. A block shorter than announced is accepted (the decoded bytes
// only). The announced length is never trusted for allocation beyond what the block can
// decode to, so a hostile length field costs nothing.
int32_t decompress(const uint8_t* data, int32_t data_size, int32_t header_size, PodVec<uint8_t>* decompressed_data);

}  // namespace mirn_rs::compression
