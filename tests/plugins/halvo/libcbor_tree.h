#pragma once
// libcbor, an independent decoder, as the Halvo tests read what the client wrote: one item in
// RFC 8949 diagnostic notation (definite lengths only; keys and texts in double quotes, byte
// strings as h'..'), with a test failure for anything else.

#include <gtest/gtest.h>

#include <cbor.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Mirn::halvo_test {

// RFC 8949 diagnostic notation of a libcbor item, definite lengths only.
inline std::string diagnostic(cbor_item_t* item) {
    switch (cbor_typeof(item)) {
    case CBOR_TYPE_UINT: return std::to_string(cbor_get_int(item));
    case CBOR_TYPE_NEGINT: return std::to_string(-1 - static_cast<int64_t>(cbor_get_int(item)));
    case CBOR_TYPE_BYTESTRING: {
        EXPECT_TRUE(cbor_bytestring_is_definite(item));
        std::string out = "h'";
        static constexpr char kHex[] = "0123456789abcdef";
        for (size_t i = 0; i < cbor_bytestring_length(item); ++i) {
            out += kHex[cbor_bytestring_handle(item)[i] >> 4];
            out += kHex[cbor_bytestring_handle(item)[i] & 15];
        }
        return out + "'";
    }
    case CBOR_TYPE_STRING:
        EXPECT_TRUE(cbor_string_is_definite(item));
        return '"' + std::string(reinterpret_cast<const char*>(cbor_string_handle(item)), cbor_string_length(item)) + '"';
    case CBOR_TYPE_ARRAY: {
        EXPECT_TRUE(cbor_array_is_definite(item));
        std::string out = "[";
        for (size_t i = 0; i < cbor_array_size(item); ++i) out += (i ? ", " : "") + diagnostic(cbor_array_handle(item)[i]);
        return out + "]";
    }
    case CBOR_TYPE_MAP: {
        EXPECT_TRUE(cbor_map_is_definite(item));
        std::string out = "{";
        for (size_t i = 0; i < cbor_map_size(item); ++i) {
            const cbor_pair& pair = cbor_map_handle(item)[i];
            out += (i ? ", " : "") + diagnostic(pair.key) + ": " + diagnostic(pair.value);
        }
        return out + "}";
    }
    case CBOR_TYPE_FLOAT_CTRL:
        if (cbor_is_null(item)) return "null";
        if (cbor_is_bool(item)) return cbor_get_bool(item) ? "true" : "false";
        break;
    default: break;
    }
    ADD_FAILURE() << "unexpected CBOR type " << cbor_typeof(item);
    return "?";
}

inline std::string libcbor_tree(const std::vector<uint8_t>& bytes) {
    cbor_load_result result{};
    cbor_item_t* item = cbor_load(bytes.data(), bytes.size(), &result);
    EXPECT_NE(item, nullptr);
    if (!item) return {};
    EXPECT_EQ(result.error.code, CBOR_ERR_NONE);
    EXPECT_EQ(result.read, bytes.size());
    std::string tree = diagnostic(item);
    cbor_decref(&item);
    return tree;
}

}  // namespace Mirn::halvo_test
