#pragma once
// The RFC 5952 text of a 16-byte IPv6 address: lower-case groups without leading zeros, the
// longest run of two or more zero groups (the first of equal runs) written "::", and an
// IPv4-mapped address with its dotted tail (::ffff:a.b.c.d). No brackets, no scope id.
// Dependency-free so that plug-in libraries write addresses exactly as the program does. No
// state; any thread.

#include <array>
#include <cstdint>
#include <string>

namespace Mirn {

std::string ipv6_text(const std::array<uint8_t, 16>& bytes);

}  // namespace Mirn
