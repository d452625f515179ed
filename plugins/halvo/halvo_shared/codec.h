#pragma once
// The CBOR writer and reader of every Halvo shape (shapes.h), derived from the descriptions of
// messages.h. Writing: definite lengths, shortest heads, records as maps in declaration order
// with every field (null for no value), enums by variant name, byte arrays and byte lists as
// arrays of small integers, identifiers as byte strings of 16. Reading: the forms the service may
// use (tags skipped, maps with keys in any order and unknown keys skipped, variants with fields
// also as arrays, byte arrays and lists also as byte strings), with the error kinds and
// expectation texts of cbor::Reader. Any thread.

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "codec/cbor_reader.h"
#include "codec/cbor_writer.h"
#include "plugins/halvo/halvo_shared/shapes.h"

namespace Mirn::halvo_shared {

using records::IsList;
using records::IsOptional;
template <class T>
struct IsId : std::false_type {};
template <class Tag>
struct IsId<Id<Tag>> : std::true_type {};
template <class T>
struct IsKey32 : std::false_type {};
template <class Tag>
struct IsKey32<Key32<Tag>> : std::true_type {};

// "struct variant E::V", "struct R", "tuple struct R", and the length text of an array form;
// made once per type, since every read of the shape names them.
template <class T>
const std::string& expectation() {
    static const std::string text = [] {
        const std::string name(records::Description<T>::name);
        if constexpr (T::shape == Shape::StructVariant) return "struct variant " + name;
        else if constexpr (T::shape == Shape::TupleStruct) return "tuple struct " + name;
        else return "struct " + name;
    }();
    return text;
}
template <class T>
const std::string& length_expectation() {
    static const std::string text = [] {
        constexpr size_t n = records::field_count<T>();
        return expectation<T>() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
    }();
    return text;
}

// What a list element expects, named when a byte stands where an element must be.
template <class T>
std::string element_expectation() {
    if constexpr (ShapedRecord<T>) return expectation<T>();
    else if constexpr (IsId<T>::value) return "tuple struct " + std::string(T::typeName);
    else if constexpr (IsEnum<T>::value) return "enum";
    else return "an element";
}

// ---- writing ----

template <class T>
void write(cbor::Writer& w, const T& v);

template <class T>
void write_fields(cbor::Writer& w, const T& v) {
    w.beginMap(records::field_count<T>());
    records::for_each_field<T>([&](size_t, const auto& f) {
        w.text(f.name);
        write(w, v.*(f.member));
    });
}

inline void write_ip(cbor::Writer& w, bool v6, const std::array<uint8_t, 16>& ip) {
    const size_t n = v6 ? 16 : 4;
    w.beginArray(n);
    for (size_t i = 0; i < n; ++i) w.unsignedInt(ip[i]);
}

template <class T>
void write(cbor::Writer& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        w.signedInt(v);
    } else if constexpr (std::is_unsigned_v<T>) {
        w.unsignedInt(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.text(v);
    } else if constexpr (std::is_same_v<T, SecretText>) {
        w.text(v.value);
    } else if constexpr (IsOptional<T>::value) {
        if (v) write(w, *v);
        else w.null();
    } else if constexpr (IsList<T>::value) {
        w.beginArray(v.size());
        for (const auto& element : v) write(w, element);
    } else if constexpr (std::is_same_v<T, Bytes>) {
        w.beginArray(v.data.size());
        for (uint8_t b : v.data) w.unsignedInt(b);
    } else if constexpr (IsId<T>::value) {
        w.bytes(v.bytes);
    } else if constexpr (IsKey32<T>::value) {
        w.beginArray(32);
        for (uint8_t b : v.bytes) w.unsignedInt(b);
    } else if constexpr (std::is_same_v<T, SocketAddress>) {
        w.beginMap(1);
        w.text(v.v6 ? "V6" : "V4");
        w.beginArray(2);
        write_ip(w, v.v6, v.ip);
        w.unsignedInt(v.port);
    } else if constexpr (std::is_same_v<T, IpAddress>) {
        w.beginMap(1);
        w.text(v.v6 ? "V6" : "V4");
        write_ip(w, v.v6, v.ip);
    } else if constexpr (IsEnum<T>::value) {
        std::visit(
            [&](const auto& alternative) {
                using A = std::remove_cvref_t<decltype(alternative)>;
                if constexpr (IsUnit<A>::value) {
                    w.text(A::variant);
                } else {
                    w.beginMap(1);
                    w.text(variant_name<A>());
                    if constexpr (IsValue<A>::value) write(w, alternative.value);
                    else write_fields(w, alternative);
                }
            },
            v.value);
    } else if constexpr (ShapedRecord<T>) {
        if constexpr (T::shape == Shape::TupleStruct) {
            w.beginArray(records::field_count<T>());
            records::for_each_field<T>([&](size_t, const auto& f) { write(w, v.*(f.member)); });
        } else {
            write_fields(w, v);
        }
    } else {
        static_assert(sizeof(T) == 0, "not a Halvo shape");
    }
}

// ---- reading ----
// `nested`: the item lies inside a record or list, so whatever a form leaves unread (the value of
// a unit variant's map entry, array elements past the last field) is read and dropped, or it would
// be taken as the next key or element. At the top of a message it is the ignored rest of the body.

template <class T>
bool read(cbor::Reader& r, T& v, bool nested);

namespace detail {

inline bool drain(cbor::Reader& r, cbor::Reader::Container& c, bool nested) {
    if (!nested) {
        r.returnDepth();
        return !r.failed();
    }
    while (r.more(c)) {
        if (!r.skip()) return false;
    }
    return !r.failed();
}

// A byte string where a sequence of values stands (its head looked at and put back): its bytes
// are the elements, so an empty one is an empty sequence (`empty`, true returned) and a non-empty
// one fails at its first byte, an integer where an element expecting `firstExpected` must be.
inline bool bytes_in_place_of_sequence(cbor::Reader& r, const std::string& firstExpected, bool& empty) {
    std::vector<uint8_t> bytes;
    if (!r.readByteList(bytes)) return false;
    empty = bytes.empty();
    if (empty) return true;
    return r.fail(cbor::ErrorKind::InvalidType, "invalid type: integer `" + std::to_string(bytes[0]) + "`, expected " + firstExpected);
}

// The entries of a map whose head was read: keys matched to fields, unknown keys skipped.
template <class T>
bool read_map_fields(cbor::Reader& r, cbor::Reader::Container& map, T& v) {
    uint64_t seen = 0;
    const auto fail = [&](std::string text) {
        const auto kind = text.starts_with("duplicate") ? cbor::ErrorKind::DuplicateField : cbor::ErrorKind::MissingField;
        r.fail(kind, std::move(text));
    };
    while (r.more(map)) {
        std::string_view key;
        if (!r.readName(key)) return false;
        if (!records::detail::read_named_field(v, key, seen, fail, [&](auto& member) { read(r, member, true); })) r.skip();
        if (r.failed()) return false;
    }
    if (r.failed()) return false;
    records::detail::finish_record(v, seen, fail);
    return !r.failed();
}

// The fields in declaration order from an entered array; too short an array fails with `expected`.
template <class T>
bool read_array_fields(cbor::Reader& r, cbor::Reader::Container& array, T& v, const std::string& lengthExpected, bool nested) {
    bool ok = true;
    records::for_each_field<T>([&](size_t index, const auto& f) {
        if (!ok) return;
        if (!r.more(array)) {
            ok = r.failed() ? false : r.failLength(index, lengthExpected);
            return;
        }
        ok = read(r, v.*(f.member), true);
    });
    return ok && drain(r, array, nested);
}

template <class T>
bool read_struct_variant(cbor::Reader& r, T& v, bool nested) {
    cbor::Reader::Container c;
    bool arrayForm = false;
    if (!r.enterStructVariant(c, arrayForm, expectation<T>())) return false;
    if (arrayForm) return read_array_fields(r, c, v, length_expectation<T>(), nested);
    return read_map_fields(r, c, v);
}

// The payload of an IP socket address or address after its variant name.
inline bool read_ip_payload(cbor::Reader& r, bool v6, std::array<uint8_t, 16>& ip) {
    ip = {};
    return r.readByteArray(std::span<uint8_t>(ip.data(), v6 ? 16 : 4));
}

inline bool read_ip_enum(cbor::Reader& r, bool& mapForm, bool& v6) {
    static constexpr std::array<std::string_view, 2> kNames{"V4", "V6"};
    if (!r.enterEnum(mapForm)) return false;
    std::string_view name;
    if (!r.readName(name)) return false;
    if (name != kNames[0] && name != kNames[1]) return r.failUnknownVariant(name, kNames);
    v6 = name == kNames[1];
    return true;
}

template <class E, size_t I = 0>
bool read_alternative(cbor::Reader& r, E& v, size_t index, bool mapForm, bool nested) {
    using Variant = decltype(v.value);
    if constexpr (I < std::variant_size_v<Variant>) {
        if (index != I) return read_alternative<E, I + 1>(r, v, index, mapForm, nested);
        using A = std::variant_alternative_t<I, Variant>;
        A& alternative = v.value.template emplace<I>();
        if constexpr (IsUnit<A>::value) {
            return !(mapForm && nested) || r.skip();
        } else if constexpr (IsValue<A>::value) {
            return read(r, alternative.value, nested);
        } else {
            return read_struct_variant(r, alternative, nested);
        }
    } else {
        return false;
    }
}

}  // namespace detail

template <class T>
bool read(cbor::Reader& r, T& v, bool nested) {
    if (r.failed()) return false;
    if constexpr (std::is_same_v<T, bool>) {
        r.skipTags();
        const int b = r.peek();
        if (b != cbor::kFalse && b != cbor::kTrue) {
            return r.fail(cbor::ErrorKind::InvalidType, "invalid type: " + cbor::Reader::describe(b) + ", expected bool");
        }
        return r.readBool(v);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        bool negative = false;
        uint64_t magnitude = 0;
        if (!r.readInteger(negative, magnitude)) return false;
        // -1 - magnitude down to INT32_MIN, or magnitude up to INT32_MAX: the same bound.
        if (magnitude > 0x7FFFFFFFull) {
            return r.fail(cbor::ErrorKind::InvalidValue,
                          std::string("invalid value: integer `") + (negative ? "-1-" : "") + std::to_string(magnitude) + "`, expected i32");
        }
        v = negative ? static_cast<int32_t>(-1 - static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
        return true;
    } else if constexpr (std::is_unsigned_v<T>) {
        constexpr std::string_view name = sizeof(T) == 1 ? "u8" : sizeof(T) == 2 ? "u16" : sizeof(T) == 4 ? "u32" : "u64";
        uint64_t value = 0;
        if (!r.readUnsigned(value, name)) return false;
        if (value > std::numeric_limits<T>::max()) {
            return r.fail(cbor::ErrorKind::InvalidValue, "invalid value: integer `" + std::to_string(value) + "`, expected " + std::string(name));
        }
        v = static_cast<T>(value);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return r.readText(v);
    } else if constexpr (std::is_same_v<T, SecretText>) {
        return r.readText(v.value);
    } else if constexpr (IsOptional<T>::value) {
        // The first head as it comes: a tagged null is a value, which then fails as one.
        if (r.takeNullOrUndefined()) {
            v.reset();
            return true;
        }
        return read(r, v.emplace(), nested);
    } else if constexpr (IsList<T>::value) {
        using Element = typename T::value_type;
        v.clear();
        r.skipTags();
        cbor::Reader::Head head;
        if (!r.takeHead(head)) return false;
        if (head.major == cbor::Major::Bytes) {
            r.putBack();
            bool empty = false;
            return detail::bytes_in_place_of_sequence(r, element_expectation<Element>(), empty);
        }
        if (head.major != cbor::Major::Array) return r.failType(head, "a sequence");
        r.putBack();
        cbor::Reader::Container array;
        if (!r.enterArray(array, "a sequence")) return false;
        if (!array.indefinite) v.reserve(r.reserveFor(array.remaining, sizeof(Element)));
        while (r.more(array)) {
            if (!read(r, v.emplace_back(), true)) return false;
        }
        return !r.failed();
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return r.readByteList(v.data);
    } else if constexpr (IsId<T>::value) {
        std::string_view bytes;
        if (!r.readShortBytes(bytes, "bytes")) return false;
        if (bytes.size() != 16) {
            return r.fail(cbor::ErrorKind::InvalidValue,
                          "UUID parsing failed: invalid length: expected 16 bytes, found " + std::to_string(bytes.size()));
        }
        std::copy(bytes.begin(), bytes.end(), v.bytes.begin());
        return true;
    } else if constexpr (IsKey32<T>::value) {
        if constexpr (!T::expectation.empty()) {
            // A wrapper names itself when neither of its two forms stands there.
            r.skipTags();
            cbor::Reader::Head head;
            if (!r.takeHead(head)) return false;
            if (head.major != cbor::Major::Bytes && head.major != cbor::Major::Array) return r.failType(head, T::expectation);
            r.putBack();
        }
        return r.readByteArray(v.bytes);
    } else if constexpr (std::is_same_v<T, SocketAddress>) {
        bool mapForm = false;
        if (!detail::read_ip_enum(r, mapForm, v.v6)) return false;
        // The payload: [address, port] as an array of definite or indefinite length.
        cbor::Reader::Container pair;
        if (!r.enterArray(pair, "tuple of 2 elements")) return false;
        if (!r.more(pair)) return r.failed() ? false : r.failLength(0, "tuple of 2 elements");
        if (!detail::read_ip_payload(r, v.v6, v.ip)) return false;
        if (!r.more(pair)) return r.failed() ? false : r.failLength(1, "tuple of 2 elements");
        if (!read(r, v.port, true)) return false;
        if (!detail::drain(r, pair, true)) return false;
        r.leaveEnum();
        return true;
    } else if constexpr (std::is_same_v<T, IpAddress>) {
        bool mapForm = false;
        if (!detail::read_ip_enum(r, mapForm, v.v6)) return false;
        if (!detail::read_ip_payload(r, v.v6, v.ip)) return false;
        r.leaveEnum();
        return true;
    } else if constexpr (IsEnum<T>::value) {
        bool mapForm = false;
        if (!r.enterEnum(mapForm)) return false;
        std::string_view name;
        if (!r.readName(name)) return false;
        constexpr auto names = T::names();
        size_t index = 0;
        while (index < names.size() && names[index] != name) ++index;
        if (index == names.size()) return r.failUnknownVariant(name, names);
        if (!detail::read_alternative(r, v, index, mapForm, nested)) return false;
        r.leaveEnum();
        return true;
    } else if constexpr (ShapedRecord<T>) {
        if constexpr (T::shape == Shape::TupleStruct) {
            r.skipTags();
            cbor::Reader::Head head;
            if (!r.takeHead(head)) return false;
            if (head.major == cbor::Major::Bytes) {
                r.putBack();
                using First = std::remove_cvref_t<decltype(v.*(std::get<0>(records::Description<T>::fields).member))>;
                bool empty = false;
                if (!detail::bytes_in_place_of_sequence(r, element_expectation<First>(), empty)) return false;
                return r.failLength(0, length_expectation<T>());
            }
            if (head.major != cbor::Major::Array) return r.failType(head, "array");
            r.putBack();
            cbor::Reader::Container array;
            if (!r.enterArray(array, "array")) return false;
            return detail::read_array_fields(r, array, v, length_expectation<T>(), nested);
        } else {
            cbor::Reader::Container map;
            if (!r.enterMap(map, "map")) return false;
            return detail::read_map_fields(r, map, v);
        }
    } else {
        static_assert(sizeof(T) == 0, "not a Halvo shape");
    }
}

// ---- whole items ----

// One item into `out`, which is cleared first.
template <class T>
void encode_value(const T& value, std::vector<uint8_t>& out) {
    out.clear();
    cbor::Writer w(out);
    write(w, value);
}

// The failure of a decode: its kind and the reader's description.
struct DecodeError {
    cbor::ErrorKind kind = cbor::ErrorKind::None;
    std::string text;
};

// One item from the start of `body`; bytes after it are ignored. A fresh reader each call.
template <class T>
bool decode_value(std::span<const uint8_t> body, T& value, DecodeError* error = nullptr) {
    cbor::Reader r(body);
    if (read(r, value, false)) return true;
    if (error) *error = {r.errorKind(), r.error()};
    return false;
}

}  // namespace Mirn::halvo_shared
