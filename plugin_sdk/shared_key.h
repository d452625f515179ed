#pragma once
// Keys of the data and channels that plug-ins of one process share through the host's named data.
//
// A key is the name the plug-in gives, "_", and the type identity hash of the value shared under
// it, written as unsigned decimal text ("_channel" follows for channels). The hash is SipHash-1-3
// with zero keys over a type tag: the mangled type name, its size and alignment, the compiler's
// version text and the C++ library ABI. Two plug-ins built with the same tool-chain agree on it; a
// plug-in whose value has another layout (another type, another compiler, the pre-C++11 string
// ABI) gets another key and never meets the others' bytes.
//
// Pure functions, any thread. The tag is built in the plug-in's own translation unit (the
// template below), so it names the tool-chain that compiled the plug-in, not this library.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

namespace Mirn::Sdk {

// SipHash-1-3 of the bytes under the all-zero 128-bit key; the 8-byte result read little-endian.
uint64_t sip_hash_1_3(const void* data, size_t length);

// What the type identity hash covers (see the file opening).
struct TypeTag {
    std::string_view mangledName;
    uint64_t size = 0;
    uint64_t alignment = 0;
    std::string_view compiler;
    std::string_view cxxAbi;
};

// The hash of a tag: SipHash-1-3 over the name, the size and alignment as 8 bytes little-endian
// each, then the compiler and ABI texts, each text preceded by its length as 8 bytes little-endian
// so that no two tags give the same bytes.
uint64_t type_identity_hash(const TypeTag& tag);

#define MIRN_PLUGIN_SDK_STR2(x) #x
#define MIRN_PLUGIN_SDK_STR(x) MIRN_PLUGIN_SDK_STR2(x)
#if defined(_GLIBCXX_USE_CXX11_ABI)
#define MIRN_PLUGIN_SDK_STRING_ABI "cxx11-" MIRN_PLUGIN_SDK_STR(_GLIBCXX_USE_CXX11_ABI)
#else
#define MIRN_PLUGIN_SDK_STRING_ABI "cxx11-none"
#endif

template <class T>
uint64_t type_identity() {
    static const uint64_t hash = type_identity_hash(TypeTag{
        typeid(T).name(), sizeof(T), alignof(T), __VERSION__,
        "gxx-abi-" MIRN_PLUGIN_SDK_STR(__GXX_ABI_VERSION) " " MIRN_PLUGIN_SDK_STRING_ABI});
    return hash;
}

// name + "_" + decimal hash: the key of named shared data.
std::string shared_data_key(std::string_view name, uint64_t typeHash);
// name + "_" + decimal hash + "_channel": the key of a named channel.
std::string shared_channel_key(std::string_view name, uint64_t typeHash);

}  // namespace Mirn::Sdk
