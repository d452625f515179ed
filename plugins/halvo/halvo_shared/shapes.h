#pragma once
// The building blocks of the Halvo messages, each written, read and shown by one set of templates
// (codec.h, debug_text.h):
// - a record is a struct with a records::Description (name, fields in declaration order) and
//   `static constexpr Shape shape = Shape::Record` (a map only);
// - an enum is Enum<"Name", Alternatives...>, its alternatives in declaration order:
//   Unit<"Variant"> (the bare name), Value<"Variant", T> (one value) or a struct with a
//   Description of shape StructVariant (named fields; read from a map or an array);
// - the leaves: identifiers (Id<Tag>), 32-byte keys and tokens, socket addresses, texts,
//   booleans, small integers, byte lists (Bytes), lists (std::vector) and optionals.
// No logging, no engine. Any thread.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/record.h"

namespace Mirn::halvo_shared {

// A name given as a template argument ("Heartbeat").
template <size_t N>
struct Name {
    char text[N]{};
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

enum class Shape : uint8_t { Record, StructVariant, TupleStruct };

template <Name N>
struct Unit {
    static constexpr std::string_view variant = N.view();
    bool operator==(const Unit&) const = default;
};

template <Name N, class T>
struct Value {
    static constexpr std::string_view variant = N.view();
    T value{};
    bool operator==(const Value&) const = default;
};

// The variant name of an alternative: Unit and Value carry it, a struct variant's Description.
template <class A>
constexpr std::string_view variant_name() {
    if constexpr (requires { A::variant; }) return A::variant;
    else return records::Description<A>::variant;
}

template <Name N, class... Alternatives>
struct Enum {
    static constexpr std::string_view enumName = N.view();
    static constexpr std::array<std::string_view, sizeof...(Alternatives)> names() { return {variant_name<Alternatives>()...}; }
    std::variant<Alternatives...> value;

    Enum() = default;
    template <class A>
        requires(std::is_same_v<std::remove_cvref_t<A>, Alternatives> || ...)
    Enum(A&& alternative) : value(std::forward<A>(alternative)) {}

    template <class A>
    bool is() const { return std::holds_alternative<A>(value); }
    template <class A>
    const A* get() const { return std::get_if<A>(&value); }
    std::string_view variantName() const { return names()[value.index()]; }
    bool operator==(const Enum&) const = default;
};

template <class T>
struct IsEnum : std::false_type {};
template <Name N, class... A>
struct IsEnum<Enum<N, A...>> : std::true_type {};
template <class T>
struct IsUnit : std::false_type {};
template <Name N>
struct IsUnit<Unit<N>> : std::true_type {};
template <class T>
struct IsValue : std::false_type {};
template <Name N, class T>
struct IsValue<Value<N, T>> : std::true_type {};

template <class T>
concept ShapedRecord = records::Described<T> && requires { T::shape; };

// ---- leaves ----

// A 16-byte identifier (RFC 9562 byte order); Tag gives its type name ("VehicleId").
template <class Tag>
struct Id {
    std::array<uint8_t, 16> bytes{};
    static constexpr std::string_view typeName = Tag::name;
    bool operator==(const Id&) const = default;
    auto operator<=>(const Id&) const = default;
};

struct VehicleIdTag { static constexpr std::string_view name = "VehicleId"; };
struct RelayIdTag { static constexpr std::string_view name = "RelayId"; };
struct RequestIdTag { static constexpr std::string_view name = "RequestId"; };
struct ControlSessionIdTag { static constexpr std::string_view name = "ControlSessionId"; };
struct MonitorSessionIdTag { static constexpr std::string_view name = "MonitorSessionId"; };
struct ConnectionIdentifierTag { static constexpr std::string_view name = "Uuid"; };

using VehicleId = Id<VehicleIdTag>;
using RelayId = Id<RelayIdTag>;
using RequestId = Id<RequestIdTag>;
using ControlSessionId = Id<ControlSessionIdTag>;
using MonitorSessionId = Id<MonitorSessionIdTag>;

// 32 bytes written as an array of 32 small integers; Tag names the type. A secret one (the
// session token) never shows its bytes in any text.
template <class Tag>
struct Key32 {
    std::array<uint8_t, 32> bytes{};
    static constexpr std::string_view typeName = Tag::name;
    static constexpr bool secret = Tag::secret;
    // What a decoding error names when another kind of item stands in its place (empty: the
    // array's own words).
    static constexpr std::string_view expectation = Tag::expectation;
    bool operator==(const Key32&) const = default;
};
struct PublicKeyTag {
    static constexpr std::string_view name = "PublicKey";
    static constexpr bool secret = false;
    static constexpr std::string_view expectation = "";
};
struct SessionTokenTag {
    static constexpr std::string_view name = "SessionToken";
    static constexpr bool secret = true;
    static constexpr std::string_view expectation = "tuple struct SessionToken";
};
using PublicKey = Key32<PublicKeyTag>;
using SessionToken = Key32<SessionTokenTag>;

// An IP socket address: {"V4": [[a, b, c, d], port]} or {"V6": [[16 bytes], port]}.
struct SocketAddress {
    bool v6 = false;
    std::array<uint8_t, 16> ip{};  // the first 4 for V4
    uint16_t port = 0;
    bool operator==(const SocketAddress&) const = default;
};

// An IP address without a port: {"V4": [4 bytes]} or {"V6": [16 bytes]}.
struct IpAddress {
    bool v6 = false;
    std::array<uint8_t, 16> ip{};
    bool operator==(const IpAddress&) const = default;
};

// A text that is a credential (the identity token): written and read as a text, never shown in
// any rendering.
struct SecretText {
    std::string value;
    bool operator==(const SecretText&) const = default;
};

// A list of bytes: written as an array of small integers, read from that or a byte string.
struct Bytes {
    std::vector<uint8_t> data;
    bool operator==(const Bytes&) const = default;
};

}  // namespace Mirn::halvo_shared

template <class Tag>
struct std::hash<Mirn::halvo_shared::Id<Tag>> {
    size_t operator()(const Mirn::halvo_shared::Id<Tag>& id) const noexcept {
        uint64_t a = 0, b = 0;
        for (int i = 0; i < 8; ++i) {
            a = a << 8 | id.bytes[i];
            b = b << 8 | id.bytes[8 + i];
        }
        return std::hash<uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};
