// The per-type value readers and writers: text forms, the skip rule and the messages.

#include "config/config_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "log_capture.h"
#include "settings_test_support.h"

namespace Mirn::Config {
namespace {

using TestUtil::ConfigDoc;
using TestUtil::LogCapture;

// One read from one small document, with the result and log output it must give. The read
// functions capture the test's local variables by reference, so the cases of a table share their
// targets and their order matters.
struct ReadCase {
    const char* text;      // document; the member read is "v" (or the element "v.[0]" when empty)
    bool required;
    // Receives the root of the parsed document and returns what the reader under test returned.
    // The value read goes to a captured variable, which the test checks after the whole table has
    // run.
    std::function<bool(config_setting_t*)> read;
    bool ok;
    // A non-empty message must be logged exactly once with the given kind. An empty one demands
    // that the read logs nothing at all, which is how the silent failure of an optional field is
    // told apart from a reported one.
    const char* message;   // "" for silence
    const char* kind;
};

// Parses each case's document afresh and runs its read on the root. Only the return value and the
// log are checked here. Values are left to the caller, because a later case may read into the same
// variable.
void run(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigDoc doc(c.text);
        ASSERT_TRUE(doc.parsed());
        // Made anew for each case and after the parse, so the counts below belong to this case's
        // read alone.
        LogCapture log;
        EXPECT_EQ(c.read(doc.root()), c.ok);
        if (c.message[0]) EXPECT_EQ(log.count(c.message, c.kind), 1) << log.dump();
        else EXPECT_TRUE(log.entries().empty()) << log.dump();
    }
}

// Each target starts at a value that no document holds, is set by one successful read, and then
// goes through reads that fail. The checks after the table therefore show both that the good read
// stored its value and that the later failures left it alone.
TEST(ConfigUtils, ScalarReaders) {
    int32_t i = 7;
    int64_t l = 7;
    float f = 7;
    bool b = false;
    std::string s = "old";
    // Gives the first element of the list "v". Elements have no name, so the readers are called
    // with an empty name and work on the setting passed in rather than on a member of it.
    auto elem = [](config_setting_t* root) { return config_setting_get_elem(config_setting_get_member(root, "v"), 0); };
    // A named field that is absent or of another type is silent when optional and an error when
    // required. An unnamed element of the wrong type is a warning either way, as the float case
    // with a required element shows. No integer is turned into a float: "v = 3;" fails for
    // lookup_r32. The value 1e300 has the right type but exceeds the float maximum of about
    // 3.4e38, so it warns even though the field is optional.
    run({
        {"v = 3;", false, [&](config_setting_t* r) { return lookup_i32(r, "v", &i, false); }, true, "", ""},
        {"w = 3;", false, [&](config_setting_t* r) { return lookup_i32(r, "v", &i, false); }, false, "", ""},
        {"w = 3;", true, [&](config_setting_t* r) { return lookup_i32(r, "v", &i, true); }, false,
         "Failed to find field v of type int", "error"},
        {"v = 3L;", false, [&](config_setting_t* r) { return lookup_i64(r, "v", &l, true); }, true, "", ""},
        {"v = \"3\";", true, [&](config_setting_t* r) { return lookup_i64(r, "v", &l, true); }, false,
         "Failed to find field v of type int64", "error"},
        {"v = ( 3L );", false, [&](config_setting_t* r) { return lookup_i32(elem(r), "", &i, false); }, false,
         "Field is not of type int", "warn"},
        {"v = ( 3 );", false, [&](config_setting_t* r) { return lookup_i64(elem(r), "", &l, false); }, false,
         "Field is not of type int64", "warn"},
        {"v = 3;", true, [&](config_setting_t* r) { return lookup_r32(r, "v", &f, true); }, false,
         "Failed to find field v of type float", "error"},
        {"v = 3;", false, [&](config_setting_t* r) { return lookup_r32(r, "v", &f, false); }, false, "", ""},
        {"v = 2.5;", true, [&](config_setting_t* r) { return lookup_r32(r, "v", &f, true); }, true, "", ""},
        {"v = ( 1 );", true, [&](config_setting_t* r) { return lookup_r32(elem(r), "", &f, true); }, false,
         "Field is not of type float", "warn"},
        {"v = 1e300;", false, [&](config_setting_t* r) { return lookup_r32(r, "v", &f, false); }, false,
         "Field v is outside the range of a 32-bit float", "warn"},
        {"v = true;", true, [&](config_setting_t* r) { return lookup_bool(r, "v", &b, true); }, true, "", ""},
        {"v = 1;", true, [&](config_setting_t* r) { return lookup_bool(r, "v", &b, true); }, false,
         "Failed to find field v of type bool", "error"},
        {"v = ( 1 );", false, [&](config_setting_t* r) { return lookup_bool(elem(r), "", &b, false); }, false,
         "Field is not of type bool", "warn"},
        {"v = \"new\";", true, [&](config_setting_t* r) { return lookup_string(r, "v", &s, true); }, true, "", ""},
        {"v = 1;", true, [&](config_setting_t* r) { return lookup_string(r, "v", &s, true); }, false,
         "Failed to find field v of type string", "error"},
        {"v = ( 1 );", false, [&](config_setting_t* r) { return lookup_string(elem(r), "", &s, false); }, false,
         "Field is not of type string", "warn"},
    });
    // Still 3 from the first case: neither the missing member nor the list element 3L, which is an
    // int64, may have changed it.
    EXPECT_EQ(i, 3);
    EXPECT_EQ(l, 3);
    // 2.5 has an exact binary form, so plain equality is enough. The integer element and the 1e300
    // that were read afterwards must not have replaced it.
    EXPECT_EQ(f, 2.5f);
    EXPECT_TRUE(b);
    EXPECT_EQ(s, "new");
}

// Members are found by a plain name comparison and scalars of their own type read directly; the
// result must be what libconfig's own lookups give for every name and every literal type.
TEST(ConfigUtils, NamedReadsFindAndReadWhatLibconfigDoes) {
    // The members are chosen to be easily confused: "pos" is a prefix of "position", and
    // "Position" differs from it only in case. "big" does not fit 32 bits while "small" does,
    // though both are int64 literals, and "fi" and "bi" are integers where a float or a bool might
    // be asked for.
    ConfigDoc doc("g = { position = 1; pos = 2L; Position = \"p\"; big = 5000000000L; small = 7L; f = 2.5; "
                  "fi = 3; b = true; bi = 1; s = \"text\"; arr = [ 1, 2 ]; sub = { x = 4; }; }; "
                  "l = ( 1, 2 );");
    ASSERT_TRUE(doc.parsed());
    config_setting_t* g = doc.at("g");
    // Besides the real members there are a different casing, shorter and longer forms of a name
    // ("posi", "p", "positions"), which would expose a comparison that stops too early, and two
    // paths. libconfig's lookup splits names at '.' and '/', so "sub.x" and "sub/x" lead to x
    // inside sub.
    const char* names[] = {"position", "pos", "Position", "POSITION", "posi", "positions", "big", "small", "f", "fi",
                           "b", "bi", "s", "arr", "sub", "sub.x", "sub/x", "missing", "p"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Compares pointers, so both must arrive at the very same setting, or both at null.
        EXPECT_EQ(find_member(g, name), config_setting_lookup(g, name));
        int libInt = -9, libBool = -9;
        long long libLong = -9;
        double libFloat = -9;
        const char* libText = nullptr;
        // Every typed lookup is tried on every name, whatever the member's type. libconfig's
        // answers serve as the expected results, so its own rules on conversion between types
        // decide and none are written down here.
        const bool hasInt = config_setting_lookup_int(g, name, &libInt) == CONFIG_TRUE;
        const bool hasLong = config_setting_lookup_int64(g, name, &libLong) == CONFIG_TRUE;
        const bool hasFloat = config_setting_lookup_float(g, name, &libFloat) == CONFIG_TRUE;
        const bool hasBool = config_setting_lookup_bool(g, name, &libBool) == CONFIG_TRUE;
        const bool hasText = config_setting_lookup_string(g, name, &libText) == CONFIG_TRUE;
        int32_t i = -9;
        int64_t l = -9;
        float f = -9;
        bool b = false;
        std::string text = "unchanged";
        EXPECT_EQ(lookup_i32(g, name, &i, false), hasInt);
        // Values are compared only when libconfig found one; after a failed lookup there is no
        // result to hold the reader to.
        if (hasInt) {
            EXPECT_EQ(i, libInt);
        }
        EXPECT_EQ(lookup_i64(g, name, &l, false), hasLong);
        if (hasLong) {
            EXPECT_EQ(l, libLong);
        }
        EXPECT_EQ(lookup_r32(g, name, &f, false), hasFloat);
        if (hasFloat) {
            // libconfig hands out doubles while the reader stores a 32-bit float, so the expected
            // value is narrowed in the same way before comparing.
            EXPECT_EQ(f, static_cast<float>(libFloat));
        }
        EXPECT_EQ(lookup_bool(g, name, &b, false), hasBool);
        if (hasBool) {
            // libconfig reports a bool as an int, hence the conversion before comparing.
            EXPECT_EQ(b, libBool != 0);
        }
        EXPECT_EQ(lookup_string(g, name, &text, false), hasText);
        // libText is still null when the lookup failed and must not be compared as a string then.
        if (hasText) {
            EXPECT_EQ(text, libText);
        }
    }
    // Not a group: whatever libconfig's lookup says.
    config_setting_t* list = doc.at("l");
    // A list has elements without names, so this takes find_member off its path for groups. A null
    // parent, below, must give null.
    EXPECT_EQ(find_member(list, "x"), config_setting_lookup(list, "x"));
    EXPECT_EQ(find_member(nullptr, "x"), nullptr);
}

// All reads in the table fail, each in a different way: a missing required field, a missing
// optional one, a malformed text and an element that is not a string.
TEST(ConfigUtils, UuidReader) {
    // Starting from a generated id instead of Uuid(), which is all zeros, makes a failing read
    // that resets its target show up.
    Uuid id = Uuid::generate();
    const Uuid before = id;
    run({
        {"w = 1;", true, [&](config_setting_t* r) { return lookup_uuid(r, "v", &id, true); }, false,
         "Failed to find uuid field v", "error"},
        {"w = 1;", false, [&](config_setting_t* r) { return lookup_uuid(r, "v", &id, false); }, false, "", ""},
        // An unparsable text is an error even for an optional field.
        {"v = \"xyz\";", false, [&](config_setting_t* r) { return lookup_uuid(r, "v", &id, false); }, false,
         "Failed to parse uuid: v", "error"},
        {"v = ( 1 );", false,
         [&](config_setting_t* r) {
             return lookup_uuid(config_setting_get_elem(config_setting_get_member(r, "v"), 0), "", &id, false);
         },
         false, "Uuid field is not of type string", "warn"},
    });
    // Has to come before the successful read below, which overwrites id.
    EXPECT_EQ(id, before);
    // Thirty-two hexadecimal digits without dashes and in upper case are accepted; toString gives
    // the dashed lower-case form of the same value.
    ConfigDoc doc("v = \"0123456789ABCDEF0123456789ABCDEF\";");
    EXPECT_TRUE(lookup_uuid(doc.root(), "v", &id, true));
    EXPECT_EQ(id.toString(), "01234567-89ab-cdef-0123-456789abcdef");
}

// A vector must be an array in square brackets, with the exact number of elements and the exact
// element type. The list ( 1.0, 2.0, 3.0 ) is refused despite its matching numbers, integers are
// refused for float vectors, and floats for Vec2i.
TEST(ConfigUtils, VectorReaders) {
    Vec3 v{9, 9, 9};
    Vec2i vi{9, 9};
    Quat q{};
    run({
        {"v = [ 1.0, 2.0, 3.0 ];", true, [&](config_setting_t* r) { return lookup_vec3(r, "v", &v, true); }, true,
         "", ""},
        {"w = 1;", true, [&](config_setting_t* r) { return lookup_vec3(r, "v", &v, true); }, false,
         "Failed to find field v of type Vec3", "error"},
        {"v = ( 1.0, 2.0, 3.0 );", false, [&](config_setting_t* r) { return lookup_vec3(r, "v", &v, false); },
         false, "Setting v is not a vector", "warn"},
        {"v = [ 1.0, 2.0 ];", false, [&](config_setting_t* r) { return lookup_vec3(r, "v", &v, false); }, false,
         "A Vec3 must contain exactly 3 elements", "warn"},
        {"v = [ 1, 2, 3 ];", false, [&](config_setting_t* r) { return lookup_euler_deg(r, "v", &v, false); }, false,
         "Failed to get float from element 0 in v", "warn"},
        {"v = [ 1.0, 2.0 ];", false, [&](config_setting_t* r) { return lookup_quat(r, "v", &q, false); }, false,
         "A Quat must contain exactly 4 elements", "warn"},
        {"v = [ 0.5, 0.5, 0.5, 0.5 ];", false, [&](config_setting_t* r) { return lookup_quat(r, "v", &q, false); },
         true, "", ""},
        {"v = [ 4, 5 ];", true, [&](config_setting_t* r) { return lookup_vec2i(r, "v", &vi, true); }, true, "", ""},
        {"w = 1;", true, [&](config_setting_t* r) { return lookup_vec2i(r, "v", &vi, true); }, false,
         "Failed to find field v of type Vec2i", "error"},
        {"v = [ 4, 5, 6 ];", false, [&](config_setting_t* r) { return lookup_vec2i(r, "v", &vi, false); }, false,
         "A Vec2i must contain exactly 2 elements", "warn"},
        {"v = [ 4.0, 5.0 ];", false, [&](config_setting_t* r) { return lookup_vec2i(r, "v", &vi, false); }, false,
         "Failed to get int from element 0 in v", "warn"},
    });
    // Set by the first case only. The later reads into v, including the two-element array and the
    // Euler read of integers, must not have stored even a part of their input.
    EXPECT_EQ(v, (Vec3{1, 2, 3}));
    EXPECT_EQ(vi, (Vec2i{4, 5}));
    EXPECT_EQ(q, (Quat{0.5f, 0.5f, 0.5f, 0.5f}));
    // The float arrays report their type word.
    ConfigDoc doc("w = 1;");
    LogCapture log;
    Vec3 e;
    // The target is a Vec3 here too, so the type word in the message must come from the reader
    // that was called and not from the type of the target.
    EXPECT_FALSE(lookup_euler_rad(doc.root(), "v", &e, true));
    EXPECT_TRUE(log.has("Failed to find field v of type EulerRad", "error")) << log.dump();
}

// The number of elements picks the kind: three floats are Euler angles in degrees, four are a
// quaternion, and another count is refused. The numbers are stored as written, so 90.0 stays 90
// and is not converted to radians.
TEST(ConfigUtils, RotationReader) {
    struct Case {
        const char* text;
        bool ok;
        RotationKind kind;
        // All four are compared, so for three angles the unused last one must be 0.
        float values[4];
        const char* message;
    };
    const Case cases[] = {
        {"v = [ 0.0, 90.0, 0.0 ];", true, RotationKind::EulerDeg, {0, 90, 0, 0}, ""},
        {"v = [ 1.0, 0.0, 0.0, 0.0 ];", true, RotationKind::Quat, {1, 0, 0, 0}, ""},
        {"v = [ 0.0, 1.0 ];", false, RotationKind::EulerRad, {0.5f, 0, 0, 0}, "A rotation must contain either 3 or 4 elements"},
        {"v = [ 1, 2, 3 ];", false, RotationKind::EulerRad, {0.5f, 0, 0, 0}, "Failed to get float from element 0 in v"},
        {"v = ( 1.0, 2.0, 3.0 );", false, RotationKind::EulerRad, {0.5f, 0, 0, 0}, "Setting v is not a vector"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigDoc doc(c.text);
        LogCapture log;
        // Radians are a kind the reader never produces in these cases. A target left untouched by
        // a failed read is thus recognised by its kind as well as by the 0.5.
        Rotation r = Rotation::fromEulerRadians({0.5f, 0, 0});
        EXPECT_EQ(lookup_rotation(doc.root(), "v", &r, false), c.ok);
        EXPECT_EQ(r.kind, c.kind);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.values[i], c.values[i]);
        if (c.message[0]) {
            EXPECT_EQ(log.count(c.message, "warn"), 1) << log.dump();
        }
    }
}

// Each value is written under flags 1, 3 and 0. Only flags 1 may leave out a value equal to its
// default; the other two must write the full text regardless.
TEST(ConfigUtils, WritersSkipDefaultsOnlyUnderFlagsOne) {
    struct Case {
        const char* what;
        std::function<bool(config_setting_t*, int)> write;  // writes the member "v"
        const char* text;                                    // what flags 3 writes
        bool skipped;                                        // left out under flags 1
    };
    // A float that is not finite is replaced by the default before it is written: NaN with default
    // 2.5 gives 2.5, and infinity with default 1 gives 1.0. It then equals the default and is
    // skipped under flags 1. In vectors this goes by component, so {nan, 2, 3} with default {1, 2,
    // 3} becomes 1.0, 2.0, 3.0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Quaternions are compared with a tolerance: a component off by 1e-4 still counts as the
    // default, one off by 2e-4 does not. The long digits in their texts are the nearest 32-bit
    // floats, widened to double and printed with 15 significant digits.
    const Case cases[] = {
        {"i32 default", [](config_setting_t* g, int f) { return save_i32(g, "v", 4, 4, f); }, "v : 4;\n", true},
        {"i32 changed", [](config_setting_t* g, int f) { return save_i32(g, "v", 5, 4, f); }, "v : 5;\n", false},
        {"i64", [](config_setting_t* g, int f) { return save_i64(g, "v", 1LL << 40, 0, f); }, "v : 1099511627776L;\n",
         false},
        {"bool", [](config_setting_t* g, int f) { return save_bool(g, "v", false, false, f); }, "v : false;\n", true},
        {"r32 nan", [=](config_setting_t* g, int f) { return save_r32(g, "v", nan, 2.5f, f); }, "v : 2.5;\n", true},
        {"r32 infinity", [](config_setting_t* g, int f) { return save_r32(g, "v", INFINITY, 1, f); }, "v : 1.0;\n",
         true},
        {"string", [](config_setting_t* g, int f) { return save_string(g, "v", "a\"b", "", f); }, "v : \"a\\\"b\";\n",
         false},
        {"uuid", [](config_setting_t* g, int f) { return save_uuid(g, "v", Uuid(), Uuid(), f); },
         "v : \"00000000-0000-0000-0000-000000000000\";\n", true},
        {"vec2i", [](config_setting_t* g, int f) { return save_vec2i(g, "v", {1, -2}, {1, -2}, f); }, "v : [ 1, -2 ];\n",
         true},
        {"vec4i", [](config_setting_t* g, int f) { return save_vec4i(g, "v", {1, 2, 3, 4}, {}, f); },
         "v : [ 1, 2, 3, 4 ];\n", false},
        {"vec3 exact", [](config_setting_t* g, int f) { return save_vec3(g, "v", {1, 2, 3}, {1, 2, 3}, f); },
         "v : [ 1.0, 2.0, 3.0 ];\n", true},
        {"vec3 nan component",
         [=](config_setting_t* g, int f) { return save_vec3(g, "v", {nan, 2, 3}, {1, 2, 3}, f); },
         "v : [ 1.0, 2.0, 3.0 ];\n", true},
        {"vec4", [](config_setting_t* g, int f) { return save_vec4(g, "v", {0.5f, 0, 0, 1}, {}, f); },
         "v : [ 0.5, 0.0, 0.0, 1.0 ];\n", false},
        {"quat within 1e-4", [](config_setting_t* g, int f) { return save_quat(g, "v", {1, 1e-4f, 0, 0}, {1, 0, 0, 0}, f); },
         "v : [ 1.0, 9.99999974737875e-05, 0.0, 0.0 ];\n", true},
        {"quat by 2e-4", [](config_setting_t* g, int f) { return save_quat(g, "v", {1, 2e-4f, 0, 0}, {1, 0, 0, 0}, f); },
         "v : [ 1.0, 0.000199999994947575, 0.0, 0.0 ];\n", false},
        {"rotation radians as degrees",
         [](config_setting_t* g, int f) {
             // Three numbers are read back as degrees, so radians must be converted on saving: pi
             // / 2 becomes 90.0. The conversion has to come out as exactly 90 for the text to
             // match.
             return save_rotation(g, "v", Rotation::fromEulerRadians({0, std::numbers::pi_v<float> / 2, 0}),
                                  Rotation::identity(), f);
         },
         "v : [ 0.0, 90.0, 0.0 ];\n", false},
        {"rotation degrees",
         [](config_setting_t* g, int f) {
             return save_rotation(g, "v", Rotation::fromEulerDegrees({10, 0, 0}), Rotation::identity(), f);
         },
         "v : [ 10.0, 0.0, 0.0 ];\n", false},
        {"rotation identity",
         [](config_setting_t* g, int f) {
             return save_rotation(g, "v", Rotation::fromEulerDegrees({0, 0, 0}), Rotation::identity(), f);
         },
         "v : [ 0.0, 0.0, 0.0 ];\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int flags : {1, 3}) {
            ConfigDoc doc;
            // A writer returns true for a skipped default as well; false is kept for a value that
            // can't be saved.
            ASSERT_TRUE(c.write(doc.root(), flags));
            EXPECT_EQ(doc.text(), flags == 1 && c.skipped ? "" : c.text);
        }
        ConfigDoc doc;
        ASSERT_TRUE(c.write(doc.root(), 0));  // bit 0 clear: never skipped
        EXPECT_EQ(doc.text(), c.text);
    }
}

// An empty name appends to the list or array passed in, while a name adds or replaces a member of
// the group. Flags 0 keep the skip rule out of it, so even values equal to their defaults are
// written.
TEST(ConfigUtils, WritersAppendToListsAndReplaceMembers) {
    ConfigDoc doc("l = ( ); a = [ ]; v = [ 9.0 ]; i = 1;");
    // A list may hold settings of different types, so the vector becomes a nested array in it. The
    // array below can hold only scalars of one type and receives plain floats.
    ASSERT_TRUE(save_vec3(doc.at("l"), "", {1, 2, 3}, {1, 2, 3}, 0));
    ASSERT_TRUE(save_r32(doc.at("a"), "", 1.5f, 1.5f, 0));
    ASSERT_TRUE(save_r32(doc.at("a"), "", 2.5f, 0, 0));
    ASSERT_TRUE(save_vec2(doc.root(), "v", {1, 2}, {}, 0));  // an existing array is replaced
    ASSERT_TRUE(save_i32(doc.root(), "i", 2, 0, 0));         // an existing scalar is updated in place
    // The replaced array goes to the end; the updated scalar keeps its place.
    EXPECT_EQ(doc.text(), "l : ( [ 1.0, 2.0, 3.0 ] );\na : [ 1.5, 2.5 ];\ni : 2;\nv : [ 1.0, 2.0 ];\n");
}

// A default-constructed Rotation is invalid. Flags 3 turn the skipping off, so the false result
// comes from the refusal itself, which is also logged as an error.
TEST(ConfigUtils, InvalidRotationIsNotWritten) {
    ConfigDoc doc;
    LogCapture log;
    EXPECT_FALSE(save_rotation(doc.root(), "v", Rotation(), Rotation::identity(), 3));
    EXPECT_TRUE(log.has("Can't save invalid rotation", "error")) << log.dump();
    // An invalid rotation equals nothing, not even another invalid one.
    EXPECT_FALSE(settings_equal_rotation(Rotation(), Rotation()));
    EXPECT_FALSE(settings_equal_rotation(Rotation(), Rotation::identity()));
}

// Bit 0 asks for defaults to be left out and bit 1 overrides it. So 1 is the only one of the four
// combinations that skips: 2 lacks the request, and 3 has it but is overridden.
TEST(ConfigUtils, SkipDefaultFields) {
    EXPECT_FALSE(skip_default_fields(0));
    EXPECT_TRUE(skip_default_fields(1));
    EXPECT_FALSE(skip_default_fields(2));
    EXPECT_FALSE(skip_default_fields(3));
}

}  // namespace
}  // namespace Mirn::Config
