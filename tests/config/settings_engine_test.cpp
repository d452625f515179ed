// The generated pattern on the records of the test schema (tests/config/schema): text form,
// default skipping, reading rules and their messages, unions, options, vectors, hooks.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <limits>
#include <utility>

#include "config/settings_engine.h"
#include "generated_settings/test_records.h"
#include "log_capture.h"
#include "settings_test_support.h"
#include "support/test_support.h"

namespace Mirn::Config::Test {
namespace {

using TestUtil::ConfigDoc;
using TestUtil::from_text;
using TestUtil::LogCapture;
using TestUtil::to_text;

// Every field at its default, written with all true: each key, a space, a colon, a space, the
// value and a semicolon; groups open on their key's line; four spaces per level.
constexpr const char* kAllTypesFull = R"(config : {
    i : -3;
    l : 10000000000L;
    f : 0.25;
    b : true;
    s : "text";
    v2i : [ 1, 2 ];
    v4i : [ 1, 2, 3, 4 ];
    v2 : [ 0.5, 1.5 ];
    v3 : [ 1.0, 2.0, 3.0 ];
    v4 : [ 0.5, 0.25, 0.125, 1.0 ];
    ed : [ 10.0, 20.0, 30.0 ];
    er : [ 0.5, 0.25, 0.125 ];
    q : [ 1.0, 0.0, 0.0, 0.0 ];
    rot : [ 1.0, 0.0, 0.0, 0.0 ];
    id : "01234567-89ab-cdef-0123-456789abcdef";
    shade : "blue";
    order : "z_y_x";
    inner : {
        a : 1;
        b : 2.5;
        s : "x";
    };
    inner2 : {
        a : 5;
        b : 2.5;
        s : "x";
    };
    elements : ( {
            name : "first";
            value : 1.5;
            shade : "green";
        } );
    floats : [ ];
    names : [ "p", "q" ];
    ids : ( );
    colors : ( );
    shades : [ ];
    maybe : [ 6.0 ];
    flag : [ ];
    pairs : ( );
    kind : "a";
    alpha : 7;
    whole : 0.0;
    hooked : "n=0";
    merged : 1.0;
    ignored : 0;
};
)";

// The same record with all false: only what differs from the defaults, except that a non-empty
// vector is written whole (its elements against the element type's own defaults).
constexpr const char* kAllTypesChanged = R"(config : {
    elements : ( {
            name : "first";
        } );
    names : [ "p", "q" ];
};
)";

// Both constants serve as expected output and as input. Parsing either one must give the full
// default record, because the reader starts from the defaults and overrides what the text names. A
// changed default in the schema therefore has to be matched in kAllTypesFull.
TEST(SettingsText, DefaultsWithAllFieldsAndChangedOnly) {
    const AllTypes defaults;
    EXPECT_EQ(to_text(defaults, true), kAllTypesFull);
    EXPECT_EQ(to_text(defaults, false), kAllTypesChanged);
    for (const char* text : {kAllTypesFull, kAllTypesChanged}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(from_text<AllTypes>(text), defaults);
        // The diff is checked beside operator== because it has its own rules: it lets tiny
        // differences in vectors pass and compares a union through its tag. Two records can agree
        // under one comparison and not under the other.
        std::vector<reflection::FieldChange> changes;
        AllTypes::diff(from_text<AllTypes>(text), defaults, &changes);
        EXPECT_TRUE(changes.empty());
    }
}

// Moves nearly every field off its default. The floats are exact in binary (0.75, -1.5, 0.125 and
// the like), so a round trip through text can be compared with ==. Identifiers are generated on
// each call, so a test must keep one record and compare against that one instead of calling this
// twice.
AllTypes changed_record() {
    AllTypes r;
    r.i = 42;
    r.l = -5;
    r.f = -1.5f;
    r.b = false;
    // The quote and the backslash both need escaping in a quoted string, so this value exercises
    // the writer's escapes and the reader's unescaping together.
    r.s = "quote \" and backslash \\";
    r.v2i = {-1, 7};
    r.v4i = {5, 6, 7, 8};
    r.v2 = {0.75f, -2};
    r.v3 = {4, 5, 6};
    r.v4 = {1, 1, 1, 0.5f};
    r.ed = {1, 2, 3};
    r.er = {0.25f, 0.5f, 1};
    r.q = {0, 1, 0, 0};
    // Changes the kind of the rotation as well as its value. The default is a quaternion, written
    // with four numbers; Euler degrees are written with three, and that count tells the reader
    // which kind to build.
    r.rot = Rotation::fromEulerDegrees({0, 90, 0});
    r.id = Uuid::generate();
    r.shade = Shade::red;
    r.order = RotationOrder::x_y_z;
    r.inner.b = 0.5f;
    // Inner() has a = 1, but AllTypes gives inner2 a default of a = 5. The writer must compare
    // with the enclosing record's default and store the 1; left out as Inner's own default, it
    // would come back as 5.
    r.inner2 = Inner();
    // The first element stays at the defaults of Element and must still take its place in the
    // list, or the second one would move to index 0 when read back.
    r.elements = {Element(), Element()};
    r.elements[1].shade = Shade::blue;
    r.floats = {1.5f, -2};
    // An empty vector over a non-empty default has to be written as an empty array. If the key
    // were left out, the reader would bring back "p" and "q".
    r.names = {};
    r.ids = {Uuid::generate(), Uuid()};
    r.colors = {{1, 0, 0, 1}};
    r.shades = {Shade::green, Shade::red};
    // The two options cover opposite cases: maybe goes from a set default to nothing, flag from
    // nothing to a set false. Writing [ ] for the one and [ false ] for the other keeps "not set"
    // apart from "set to false".
    r.maybe = Option<float>::none();
    r.flag = Option<bool>::some(false);
    r.pairs = {Pair{3, "three"}, Pair{}};
    // The tag and the member must be changed together. With the tag at b, the text holds beta and
    // nested, while alpha keeps its default of 7; a changed alpha would not be written and so
    // would be lost in the round trip.
    r.kind = Kind::b;
    r.data.b.beta = "bee";
    r.data.b.nested.a = 9;
    r.whole = 12;
    r.hooked = 5;
    r.merged = 2;
    r.ignored = 3;
    return r;
}

// Runs in both modes from a single record. With all false, a field that the writer skips must be
// one the reader restores from the same default, so this catches a writer and reader that disagree
// about what the default is.
TEST(SettingsText, ChangedRecordRoundTrips) {
    const AllTypes r = changed_record();
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        const std::string text = to_text(r, all);
        const AllTypes back = from_text<AllTypes>(text);
        EXPECT_EQ(back, r) << text;
        std::vector<reflection::FieldChange> changes;
        AllTypes::diff(back, r, &changes);
        EXPECT_TRUE(changes.empty()) << text;
    }
    // A round trip would still pass if writer and reader shared the same mistake, so these lines
    // pin the text itself. Note that beta and nested stand directly beside kind: the selected
    // union member gets no group of its own.
    const std::string text = to_text(r, false);
    for (const char* line : {"    rot : [ 0.0, 90.0, 0.0 ];\n", "    names : [ ];\n", "    flag : [ false ];\n",
                             "    maybe : [ ];\n", "    kind : \"b\";\n", "    beta : \"bee\";\n",
                             "    nested : {\n        a : 9;\n    };\n", "    hooked : \"n=5\";\n",
                             "    shades : [ \"green\", \"red\" ];\n", "    whole : 12.0;\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // The member that the tag does not select is not written.
    EXPECT_EQ(text.find("alpha"), std::string::npos) << text;
    // Elements of a list are always written, even when all their fields are defaults.
    EXPECT_NE(text.find("pairs : ( {\n            left : 3;\n            right : \"three\";\n        }, {\n"
                        "            left : 0;\n            right : \"\";\n        } );"),
              std::string::npos)
        << text;
}

TEST(SettingsText, RootGroupStaysWhenEverythingIsDefault) {
    // Every file the program writes loads back: an all-default record keeps its "config" group.
    LogCapture log;
    EXPECT_EQ(to_text(Inner(), false), "config : {\n};\n");
    // An empty group counts as a record that was found, with its fields at their defaults. Text
    // without the group would instead log an error and give nothing, as in the first case of
    // DocumentFailures.
    EXPECT_TRUE(Inner::New::loadFromMemory(to_text(Inner(), false).c_str()).hasValue());
    EXPECT_EQ(to_text(Inner(), true), "config : {\n    a : 1;\n    b : 2.5;\n    s : \"x\";\n};\n");
    EXPECT_TRUE(log.entries().empty()) << log.dump();
}

// The field id is flagged required, so it is written even at its default of 0, while value and
// coded are left out until they change. The loads then show how Strictish differs from Inner at
// the root: a missing "config" group is an error for Inner and silent here.
TEST(SettingsText, RecordWithRequiredFieldWritesThemAndReadsRootAsOptional) {
    Strictish r;
    EXPECT_EQ(to_text(r, false), "config : {\n    id : 0;\n};\n");
    EXPECT_EQ(to_text(r, true), "config : {\n    id : 0;\n    value : 1.0;\n    coded : \"ten\";\n};\n");
    LogCapture log;
    // Root optional: a document without "config" gives nothing, silently.
    EXPECT_FALSE(Strictish::New::loadFromMemory("other : 1;").hasValue());
    EXPECT_TRUE(log.entries().empty()) << log.dump();
    // Inside the group the required field is read as optional at this level.
    EXPECT_TRUE(Strictish::New::loadFromMemory("config : { value = 2.0; };").hasValue());
    EXPECT_TRUE(log.entries().empty()) << log.dump();
}

// Four ways for a document to give no record: the group is absent, it is a scalar, it is a list,
// or the text does not parse. The first and last are errors; a setting of the wrong kind is a
// warning.
TEST(SettingsLoad, DocumentFailures) {
    struct Case {
        const char* text;
        const char* message;
        const char* kind;
    };
    const Case cases[] = {
        {"", "Failed to find field config of type Mirn::Config::Test::Inner", "error"},
        {"config : 3;", "Setting config is not a group", "warn"},
        {"config : ( 1, 2 );", "Setting config is not a group", "warn"},
        {"config : { a = 1 ", "Failed to load config from memory", "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        const Option<Inner> loaded = Inner::New::loadFromMemory(c.text);
        EXPECT_FALSE(loaded.hasValue());
        // A failed load still leaves a default record in the value member, so code that reads it
        // without asking hasValue() sees defaults and not a half-read record.
        EXPECT_EQ(loaded.value, Inner());
        // The count must be exactly one: a failure that is reported twice fails the test as well.
        EXPECT_EQ(log.count(c.message, c.kind), 1) << log.dump();
    }
    LogCapture log;
    EXPECT_FALSE(Inner::New::loadFromMemory("config : { a = 1 ").hasValue());
    EXPECT_TRUE(log.has("<memory>:1 syntax error", "error")) << log.dump();
}

TEST(SettingsLoad, FileFailuresAndEmptyGroup) {
    const std::string dir = TestUtil::make_temp_dir("settings_load");
    LogCapture log;
    const std::string missing = dir + "/missing.conf";
    EXPECT_FALSE(Inner::New::load(missing.c_str()).hasValue());
    EXPECT_TRUE(log.has("Failed to load config file: " + missing, "error")) << log.dump();
    EXPECT_TRUE(log.has(missing + ":0 file I/O error", "error")) << log.dump();

    const std::string broken = dir + "/broken.conf";
    // The value missing after "b =" is on the third line of this text, which is the number
    // expected in the message below.
    TestUtil::write_text(broken, "config : {\n  a = 1;\n  b = ;\n};\n");
    log.clear();
    EXPECT_FALSE(Inner::New::load(broken.c_str()).hasValue());
    EXPECT_TRUE(log.has(broken + ":3 syntax error", "error")) << log.dump();

    const std::string empty_group = dir + "/empty.conf";
    // The group is opened with an equals sign here and with a colon elsewhere; the parser takes
    // both. The file is otherwise empty, so the whole record must come from the defaults.
    TestUtil::write_text(empty_group, "config = {};\n");
    const Option<AllTypes> loaded = AllTypes::New::load(empty_group.c_str());
    ASSERT_TRUE(loaded.hasValue());
    EXPECT_EQ(loaded.value, AllTypes());
}

// A file is parsed as its text in memory: a long run of blanks costs its length (libconfig's file
// reader took the square of it: 16 MiB of spaces took 100 s), and a NUL byte, where a text in
// memory would end, is refused as the file reader refuses it.
TEST(SettingsLoad, ALongRunOfBlanksCostsItsLengthAndANulByteIsRefused) {
    const std::string dir = TestUtil::make_temp_dir("settings_blanks");
    const std::string padded = dir + "/padded.conf";
    // size_t{32} << 20 is 33,554,432 blanks. They come after the group, so the record is already
    // complete and the time measured is mostly the cost of getting past them.
    TestUtil::write_text(padded, "config : { a : 4; };\n" + std::string(size_t{32} << 20, ' ') + "\n");
    // A steady clock does not jump when the system time is set, so the measured span can't be
    // falsified by a clock adjustment during the load.
    const auto start = std::chrono::steady_clock::now();
    const Option<Inner> loaded = Inner::New::load(padded.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(loaded.hasValue());
    EXPECT_EQ(loaded.value.a, 4);
    EXPECT_LT(seconds, 20.0);  // about 0.4 s; the square of 32 MiB is over 6 minutes

    const std::string nul = dir + "/nul.conf";
    // The length of 35 is passed explicitly because a string built from the pointer alone would
    // end at the NUL byte: 20 characters, two newlines, the NUL, then 12 more characters. What
    // precedes the NUL is a valid document with a = 4, so a reader that stopped there would
    // wrongly report success.
    TestUtil::write_text(nul, std::string("config : { a : 4; };\n\n\0config : 3;\n", 35));
    LogCapture log;
    EXPECT_FALSE(Inner::New::load(nul.c_str()).hasValue());
    EXPECT_TRUE(log.has("Failed to load config file: " + nul, "error")) << log.dump();
    EXPECT_TRUE(log.has(nul + ":3 syntax error (a NUL byte)", "error")) << log.dump();
}

// The reader asks for the fields it knows and does not walk the keys of the text, so extra keys do
// no harm. They are not kept either: loading and saving a file removes them.
TEST(SettingsLoad, UnknownKeysAreIgnoredAndDropped) {
    const Inner r = from_text<Inner>("config : { a : 4; unknown : \"x\"; other = { z = 1; }; };");
    EXPECT_EQ(r.a, 4);
    EXPECT_EQ(to_text(r, true), "config : {\n    a : 4;\n    b : 2.5;\n    s : \"x\";\n};\n");
}

// A bad member does not fail the record in these cases; the load succeeds and the fallback depends
// on the kind of field. A scalar with the wrong literal type is skipped silently, a malformed
// vector, rotation or group warns and keeps the default, and a list takes the length of the text
// with failed elements at a default or zero value.
TEST(SettingsLoad, MalformedMembersKeepTheirValues) {
    struct Case {
        const char* member;   // replaces the member in an otherwise empty config group
        const char* message;  // expected log line ("" for none)
        const char* kind;
        // Receives the loaded record. Members other than the one under test are at their defaults,
        // because the config group holds nothing else.
        std::function<void(const AllTypes&)> check;
    };
    // Compare f with whole: "f = 3" is refused because it is an integer literal, while "whole = 3"
    // gives 3.0. Accepting integers is a property of the individual field, not of floats in
    // general.
    const Case cases[] = {
        // An integer literal in a float field is the wrong type: default kept, silently.
        {"f = 3;", "", "", [](const AllTypes& r) { EXPECT_EQ(r.f, 0.25f); }},
        {"whole = 3;", "", "", [](const AllTypes& r) { EXPECT_EQ(r.whole, 3.0f); }},
        {"i = 2.0;", "", "", [](const AllTypes& r) { EXPECT_EQ(r.i, -3); }},
        {"s = 5;", "", "", [](const AllTypes& r) { EXPECT_EQ(r.s, "text"); }},
        {"v3 = ( 1.0, 2.0, 3.0 );", "Setting v3 is not a vector", "warn",
         [](const AllTypes& r) { EXPECT_EQ(r.v3, (Vec3{1, 2, 3})); }},
        {"v3 = [ 7.0, 8.0 ];", "A Vec3 must contain exactly 3 elements", "warn",
         [](const AllTypes& r) { EXPECT_EQ(r.v3, (Vec3{1, 2, 3})); }},
        {"v3 = [ 7, 8, 9 ];", "Failed to get float from element 0 in v3", "warn",
         [](const AllTypes& r) { EXPECT_EQ(r.v3, (Vec3{1, 2, 3})); }},
        {"v2i = [ 1.0, 2.0 ];", "Failed to get int from element 0 in v2i", "warn",
         [](const AllTypes& r) { EXPECT_EQ(r.v2i, (Vec2i{1, 2})); }},
        {"v4i = [ 1, 2 ];", "A Vec4i must contain exactly 4 elements", "warn",
         [](const AllTypes& r) { EXPECT_EQ(r.v4i, (Vec4i{1, 2, 3, 4})); }},
        {"f = 1e39;", "outside the range of a 32-bit float", "warn", [](const AllTypes& r) { EXPECT_EQ(r.f, 0.25f); }},
        {"rot = [ 0.0, 90.0, 0.0 ];", "", "",
         [](const AllTypes& r) { EXPECT_EQ(r.rot.kind, RotationKind::EulerDeg); }},
        {"rot = [ 1.0, 0.0 ];", "A rotation must contain either 3 or 4 elements", "warn",
         [](const AllTypes& r) { EXPECT_EQ(r.rot.kind, RotationKind::Quat); }},
        {"id = \"not-a-uuid\";", "Failed to parse uuid: id", "error",
         [](const AllTypes& r) { EXPECT_EQ(r.id.toString(), "01234567-89ab-cdef-0123-456789abcdef"); }},
        {"shade = \"Red\";", "", "", [](const AllTypes& r) { EXPECT_EQ(r.shade, Shade::blue); }},
        {"shade = \"last\";", "", "", [](const AllTypes& r) { EXPECT_EQ(r.shade, Shade::blue); }},
        {"shade = \"red\";", "", "", [](const AllTypes& r) { EXPECT_EQ(r.shade, Shade::red); }},
        {"inner = 5;", "Setting inner is not a group", "warn", [](const AllTypes& r) { EXPECT_EQ(r.inner, Inner()); }},
        {"inner = { b = 0.5; };", "", "",
         [](const AllTypes& r) {
             // The group names b and nothing else, so a must still be 1: a nested record is merged
             // over its default, not replaced.
             EXPECT_EQ(r.inner.a, 1);
             EXPECT_EQ(r.inner.b, 0.5f);
         }},
        // A missing member of a nested record keeps the enclosing record's default for it.
        {"inner2 = { s = \"y\"; };", "", "", [](const AllTypes& r) { EXPECT_EQ(r.inner2.a, 5); }},
        {"elements = [ 1, 2 ];", "Setting elements is not a vector", "warn",
         [](const AllTypes& r) { EXPECT_EQ(r.elements.size(), 1u); }},
        {"elements = { name = \"g\"; };", "Setting elements is not a vector", "warn",
         [](const AllTypes& r) { EXPECT_EQ(r.elements.size(), 1u); }},
        {"elements = ( );", "", "", [](const AllTypes& r) { EXPECT_TRUE(r.elements.empty()); }},
        {"elements = ( { name = \"a\"; }, 3, { value = 2.0; } );", "Setting  is not a group", "warn",
         [](const AllTypes& r) {
             // The 3 in the middle can't be read as a group but keeps its place as a default
             // Element, so the third entry stays at index 2. The warning has two spaces in
             // "Setting  is" because an element of a list has no name to print.
             ASSERT_EQ(r.elements.size(), 3u);
             EXPECT_EQ(r.elements[0].name, "a");
             EXPECT_EQ(r.elements[1], Element());
             EXPECT_EQ(r.elements[2].value, 2.0f);
             EXPECT_EQ(r.elements[2].shade, Shade::green);
         }},
        {"floats = ( 1.0, 2.0 );", "", "", [](const AllTypes& r) { EXPECT_EQ(r.floats, (std::vector<float>{1, 2})); }},
        {"floats = [ 1, 2 ];", "Field is not of type float", "warn",
         [](const AllTypes& r) { EXPECT_EQ(r.floats, (std::vector<float>{0, 0})); }},
        {"floats = ( 1.0, 2 );", "Field is not of type float", "warn",
         [](const AllTypes& r) { EXPECT_EQ(r.floats, (std::vector<float>{1, 0})); }},
        {"names = \"p\";", "Setting names is not a vector", "warn",
         [](const AllTypes& r) { EXPECT_EQ(r.names.size(), 2u); }},
        // Uuids are written as a list and read from one only; strings from either form.
        {"ids = [ \"01234567-89ab-cdef-0123-456789abcdef\" ];", "Setting ids is not a vector", "warn",
         [](const AllTypes& r) { EXPECT_TRUE(r.ids.empty()); }},
        {"ids = ( \"01234567-89ab-cdef-0123-456789abcdef\", \"bad\" );", "Failed to parse uuid", "error",
         [](const AllTypes& r) {
             // The text "bad" is logged as an error, yet the list still has two entries, the
             // second a nil identifier. Dropping it would shift the entries that follow.
             ASSERT_EQ(r.ids.size(), 2u);
             EXPECT_EQ(r.ids[0].toString(), "01234567-89ab-cdef-0123-456789abcdef");
             EXPECT_TRUE(r.ids[1].isNil());
         }},
        {"names = ( \"a\" );", "", "", [](const AllTypes& r) { EXPECT_EQ(r.names, std::vector<std::string>{"a"}); }},
        {"maybe = [ ];", "", "", [](const AllTypes& r) { EXPECT_FALSE(r.maybe.hasValue()); }},
        {"maybe = [ 2 ];", "Field is not of type float", "warn",
         [](const AllTypes& r) { EXPECT_EQ(r.maybe, Option<float>::some(0)); }},
        {"maybe = 2.0;", "Setting maybe is not a option", "warn",
         [](const AllTypes& r) { EXPECT_EQ(r.maybe, Option<float>::some(6)); }},
        {"flag = [ true ];", "", "", [](const AllTypes& r) { EXPECT_EQ(r.flag, Option<bool>::some(true)); }},
        {"pairs = ( { left = 1; }, 3 );", "Setting  is not a group", "warn",
         [](const AllTypes& r) {
             // As with elements, the scalar 3 takes up a place in the list, so the size is 2 and
             // not 1.
             ASSERT_EQ(r.pairs.size(), 2u);
             EXPECT_EQ(r.pairs[0].left, 1);
         }},
        {"kind = \"b\"; beta = \"B\"; alpha = 1;", "", "",
         [](const AllTypes& r) {
             // The tag read from the text is b, so beta is taken and the alpha beside it is
             // ignored: alpha stays at its default of 7 and does not become 1.
             EXPECT_EQ(r.data.b.beta, "B");
             EXPECT_EQ(r.data.a.alpha, 7);
         }},
        {"kind = \"c\"; alpha = 1;", "", "", [](const AllTypes& r) { EXPECT_EQ(r.data.a.alpha, 7); }},
        {"hooked = \"n=17\";", "", "", [](const AllTypes& r) { EXPECT_EQ(r.hooked, 17); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        LogCapture log;
        // Each member text brings its own semicolons, so it can hold several settings, as the
        // cases for kind do.
        const Option<AllTypes> loaded = AllTypes::New::loadFromMemory((std::string("config : { ") + c.member + " };").c_str());
        ASSERT_TRUE(loaded.hasValue());
        c.check(loaded.value);
        if (c.message[0]) {
            // Equal counts mean that no entry with this text was logged at another level. The
            // number itself is left open because one case can fail in several places: floats = [
            // 1, 2 ] has two elements of the wrong type.
            EXPECT_EQ(log.count(c.message, c.kind), log.count(c.message)) << log.dump();
            EXPECT_GE(log.count(c.message, c.kind), 1) << log.dump();
        } else {
            EXPECT_TRUE(log.entries().empty()) << log.dump();
        }
    }
}

// Calls the generated lookup directly, since loading Strictish from memory treats the root as
// optional and would not reach these rules. With required set, a missing record or a missing id
// makes the call fail.
TEST(SettingsLoad, RequiredRecordsAndFields) {
    struct Case {
        const char* text;
        bool ok;
        const char* message;
        const char* kind;
    };
    // A required id of 1.5 gives the same message as an absent one: a setting of the wrong type
    // counts as not found. The unknown name "twelve" is silent and leaves the call successful
    // because coded is not a required field.
    const Case cases[] = {
        {"x : { id = 3; };", true, "", ""},
        {"y : 1;", false, "Failed to find field x of type Mirn::Config::Test::Strictish", "error"},
        {"x : { value = 2.0; };", false, "Failed to find field id of type int", "error"},
        {"x : { id = 1.5; };", false, "Failed to find field id of type int", "error"},
        {"x : { id = 1; coded = \"twelve\"; };", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigDoc doc(c.text);
        ASSERT_TRUE(doc.parsed());
        LogCapture log;
        Strictish out;
        EXPECT_EQ(lookup_struct_strictish(doc.root(), "x", &out, true), c.ok);
        if (c.message[0]) EXPECT_EQ(log.count(c.message, c.kind), 1) << log.dump();
        else EXPECT_TRUE(log.entries().empty()) << log.dump();
    }
    // Without required, the same group is read field by field and a missing one is silent.
    ConfigDoc doc("x : { value = 2.0; };");
    LogCapture log;
    Strictish out;
    // The flag is passed down to the fields: the same text that fails above for want of an id now
    // succeeds, and the value beside it is still read.
    EXPECT_TRUE(lookup_struct_strictish(doc.root(), "x", &out, false));
    EXPECT_EQ(out.value, 2.0f);
    EXPECT_TRUE(log.entries().empty()) << log.dump();
}

// A required vector is replaced whole or not at all. The first pair in the text is complete, but
// the second lacks "right", so the call fails and the old pair { 9, "nine" } must remain.
TEST(SettingsLoad, RequiredVectorsKeepTheirOldValueOnAFailingElement) {
    ConfigDoc doc("a : ( { left = 1; right = \"r\"; }, { left = 2; } );");
    LogCapture log;
    std::vector<Pair> pairs = {Pair{9, "nine"}};
    EXPECT_FALSE(lookup_vector_struct_pair(doc.root(), "a", &pairs, true));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].left, 9);
    EXPECT_TRUE(log.has("Failed to find field right of type string", "error")) << log.dump();
    // Without required, the same text replaces the old contents: two pairs, the second with left =
    // 2 even though its right is missing.
    EXPECT_TRUE(lookup_vector_struct_pair(doc.root(), "a", &pairs, false));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].left, 2);
    log.clear();
    // When the vector itself is missing, the message names the type of the whole vector; for the
    // failing element above it named the field and the type string.
    EXPECT_FALSE(lookup_vector_struct_pair(doc.root(), "missing", &pairs, true));
    EXPECT_TRUE(log.has("Failed to find field missing of type std::vector<Mirn::Config::Test::Pair>", "error"))
        << log.dump();
}

// Reading matches names exactly. "code_last" is a second name for eleven, while "last" matches
// nothing: that is silent for an optional field and an error listing the possible names for a
// required one. A number in place of a name is reported as a field not found, and as a warning.
TEST(SettingsEnum, ReadersAndWriters) {
    struct Case {
        const char* text;
        bool required;
        bool ok;
        Coded value;
        const char* message;
        const char* kind;
    };
    const Case cases[] = {
        {"e = \"minus\";", true, true, Coded::minus, "", ""},
        {"e = \"code_last\";", true, true, Coded::eleven, "", ""},
        {"e = \"last\";", false, false, Coded::ten, "", ""},
        {"e = \"last\";", true, false, Coded::ten,
         "last did not match any value in enum Mirn::Config::Test::Coded possible values are minus, ten, eleven, "
         "code_last",
         "error"},
        {"e = 10;", true, false, Coded::ten, "Failed to find field e of type Mirn::Config::Test::Coded", "warn"},
        {"f = \"ten\";", false, false, Coded::ten, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigDoc doc(c.text);
        LogCapture log;
        // Starts at ten so that a failed read can be seen to leave the caller's value alone: the
        // failing cases all expect ten afterwards.
        Coded value = Coded::ten;
        EXPECT_EQ(lookup_enum_coded(doc.root(), "e", &value, c.required), c.ok);
        EXPECT_EQ(value, c.value);
        if (c.message[0]) EXPECT_EQ(log.count(c.message, c.kind), 1) << log.dump();
        else EXPECT_TRUE(log.entries().empty()) << log.dump();
    }
    ConfigDoc doc;
    const Coded eleven = Coded::eleven;
    const Coded ten = Coded::ten;
    // Skipping a value that equals its default still returns true, since nothing went wrong.
    // Adding kAllFields writes it regardless, and a differing value is written either way, so the
    // text holds b and c but no a.
    EXPECT_TRUE(save_enum_coded(doc.root(), "a", &ten, Coded::ten, kCompareDefaults));
    EXPECT_TRUE(save_enum_coded(doc.root(), "b", &ten, Coded::ten, kCompareDefaults | kAllFields));
    EXPECT_TRUE(save_enum_coded(doc.root(), "c", &eleven, Coded::ten, kCompareDefaults));
    EXPECT_EQ(doc.text(), "b : \"ten\";\nc : \"eleven\";\n");
    // The alias is a name for reading only: the final value is written under its own name.
    EXPECT_EQ(to_text(from_text<Strictish>("config : { coded = \"code_last\"; };"), false),
              "config : {\n    id : 0;\n    coded : \"eleven\";\n};\n");
}

// Writing 3, which is none of the values of Coded, must stop the program, because there is no name
// to store for it. EXPECT_EXIT runs the save in a child process, so the trap signal ends that
// process and the rest of the tests go on.
TEST(SettingsEnumDeathTest, ValueOutsideTheEnumerationIsFatal) {
    ConfigDoc doc;
    const Coded bad = static_cast<Coded>(3);
    EXPECT_EXIT(save_enum_coded(doc.root(), "a", &bad, Coded::ten, 0), testing::KilledBySignal(SIGTRAP),
                "Invalid enum value");
}

// The union holds no record of which member is in use; the tag kind beside it decides. These steps
// check that reading, writing and diffing all consult that tag.
TEST(SettingsUnion, TagSelectsTheMemberReadWrittenAndCompared) {
    Tagged t;
    t.name = "n";
    // Tag fields flagged required are written even at their default, like an entity's type.
    EXPECT_EQ(to_text(t, false), "config : {\n    name : \"n\";\n    kind : \"a\";\n};\n");
    t.kind = Kind::c;  // a tag value without a member: nothing beside the tag
    EXPECT_EQ(to_text(t, true), "config : {\n    name : \"n\";\n    kind : \"c\";\n};\n");

    LogCapture log;
    ConfigDoc doc("x : { name = \"m\"; beta = \"B\"; };");
    Tagged out;
    // The text has no kind, so the tag set here decides the outcome: the required read fails on
    // the missing tag, and the optional read keeps b and therefore picks up beta.
    out.kind = Kind::b;
    EXPECT_FALSE(lookup_struct_tagged(doc.root(), "x", &out, true));
    EXPECT_TRUE(log.has("Failed to find field kind of type Mirn::Config::Test::Kind", "warn")) << log.dump();
    EXPECT_TRUE(lookup_struct_tagged(doc.root(), "x", &out, false));  // the previous tag stays
    EXPECT_EQ(out.data.b.beta, "B");

    log.clear();
    // A null setting is handled by returning false with a log entry, a warning when reading and an
    // error when writing.
    EXPECT_FALSE(lookup_struct_kind_union(nullptr, Kind::a, &out.data, false));
    EXPECT_TRUE(log.has("Got no valid setting", "warn")) << log.dump();
    EXPECT_FALSE(save_struct_kind_union(nullptr, Kind::a, &out.data, KindUnion(), 0));
    EXPECT_TRUE(log.has("Got null setting", "error")) << log.dump();

    // The diff compares the member that the current record's tag selects, after the tag.
    Tagged a, b;
    a.kind = Kind::b;
    a.data.b.beta = "changed";
    b.data.b.beta = "other";
    // The alpha values now differ as well (7 against 1), but the current record's tag is b, so
    // alpha must not appear among the changes.
    b.data.a.alpha = 1;
    std::vector<reflection::FieldChange> changes;
    Tagged::diff(a, b, &changes);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_STREQ(changes[0].field->name, "kind");
    // An enum travels in a change entry as a 32-bit integer. The old value comes from the second
    // record (a, 0) and the new one from the first (b, 1).
    EXPECT_EQ(changes[0].old_value.as<int32_t>(), 0);
    EXPECT_EQ(changes[0].new_value.as<int32_t>(), 1);
    EXPECT_STREQ(changes[1].field->name, "beta");
    EXPECT_EQ(*changes[1].new_value.string(), "changed");
}

// A boxed union stores, reads and compares exactly as the same union held by value; a record
// read from text makes only the member its tag selects.
TEST(SettingsBoxedUnion, StoredReadAndComparedLikeAPlainUnion) {
    // Each case makes the same edit twice, once on the plain union's member and once through the
    // boxed accessor, so that any later difference comes from the boxing and not from the data.
    struct Case {
        Kind kind;
        std::function<void(KindUnion&)> change;
        std::function<void(BoxedKindUnion&)> change_boxed;
    };
    const Case cases[] = {
        {Kind::a, [](KindUnion& u) { u.a.alpha = 9; }, [](BoxedKindUnion& u) { u.a().alpha = 9; }},
        {Kind::b,
         [](KindUnion& u) {
             u.b.beta = "B";
             u.b.nested.a = 4;
         },
         [](BoxedKindUnion& u) {
             u.b().beta = "B";
             u.b().nested.a = 4;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Tagged plain;
        BoxedTagged boxed;
        plain.kind = boxed.kind = c.kind;
        plain.name = boxed.name = "n";
        for (bool all : {false, true}) {
            EXPECT_EQ(to_text(boxed, all), to_text(plain, all));  // nothing made yet: defaults
        }
        c.change(plain.data);
        c.change_boxed(boxed.data);
        for (bool all : {false, true}) EXPECT_EQ(to_text(boxed, all), to_text(plain, all));

        // The text comes from the plain record and is read into the boxed one, which shows that
        // the two forms share one file format.
        const BoxedTagged read = TestUtil::from_text<BoxedTagged>(to_text(plain, false));
        EXPECT_EQ(read.kind, boxed.kind);
        // The const view matters: on a non-const record the accessor a() makes the member if it is
        // not there yet, and a comparison would then alter the record it looks at.
        EXPECT_EQ(read.data.a(), std::as_const(boxed).data.a());
        EXPECT_EQ(read.data.b(), std::as_const(boxed).data.b());
        EXPECT_EQ(read.data.a_.made(), c.kind == Kind::a);
        EXPECT_EQ(read.data.b_.made(), c.kind == Kind::b);

        // The diff names the same fields with the same values.
        std::vector<reflection::FieldChange> plain_changes, boxed_changes;
        Tagged plain_reference;
        BoxedTagged reference;
        // Name and kind match the changed records, so the entries can come only from the edit made
        // to the union member.
        plain_reference.name = reference.name = "n";
        plain_reference.kind = reference.kind = c.kind;
        Tagged::diff(plain, plain_reference, &plain_changes);
        BoxedTagged::diff(boxed, reference, &boxed_changes);
        ASSERT_EQ(boxed_changes.size(), plain_changes.size());
        // Without this check, two empty lists would agree and the loop below would pass without
        // comparing anything.
        ASSERT_FALSE(boxed_changes.empty());
        for (size_t i = 0; i < plain_changes.size(); ++i) {
            const reflection::FieldValue& x = boxed_changes[i].new_value;
            const reflection::FieldValue& y = plain_changes[i].new_value;
            EXPECT_STREQ(boxed_changes[i].field->name, plain_changes[i].field->name);
            ASSERT_EQ(x.type, y.type);
            // Strings are compared by their content. Other values are compared over the whole
            // payload, so bytes that a short type leaves unused must agree as well.
            if (x.type == reflection::FieldType::String) EXPECT_EQ(*x.string(), *y.string());
            else EXPECT_EQ(std::memcmp(x.payload, y.payload, sizeof x.payload), 0);
        }
        // Comparing and saving read unmade members without making them.
        EXPECT_FALSE(reference.data.a_.made());
        EXPECT_FALSE(reference.data.b_.made());
    }
}

TEST(SettingsBoxedUnion, IdentifiersAreDrawnWhenTheMemberIsMade) {
    // Unmade, every record reads the shared default's identifier; made, each has its own and
    // keeps it, as records holding the member by value do.
    BoxedTagged a, b;
    a.kind = b.kind = Kind::c;
    EXPECT_EQ(std::as_const(a).data.c().capture_uuid, std::as_const(b).data.c().capture_uuid);
    // Makes the member that the tag names, here c, which draws its identifier at that moment. From
    // here on the two records no longer share one.
    reflection::make_selected_members(&a);
    reflection::make_selected_members(&b);
    EXPECT_TRUE(a.data.c_.made());
    EXPECT_FALSE(a.data.a_.made());  // only the member the tag selects
    const Uuid first = std::as_const(a).data.c().capture_uuid;
    // Non-const access to a member that is already made returns it as it is. Drawing again at this
    // point would change the identity of a record merely by looking at it.
    EXPECT_EQ(a.data.c().capture_uuid, first);
    EXPECT_NE(b.data.c().capture_uuid, first);
    // Even with all false the identifier is written, which lets the load further down restore it.
    EXPECT_NE(to_text(a, false).find(first.toString()), std::string::npos);
    const BoxedTagged copy = a;
    EXPECT_EQ(copy.data.c().capture_uuid, first);
    EXPECT_EQ(TestUtil::from_text<BoxedTagged>(to_text(a, false)).data.c().capture_uuid, first);
}

TEST(SettingsBoxedUnion, AnUnmadeMemberIsSavedWithTheIdentifierItReads) {
    // Never made, the member reads the shared default's identifier. Saving must keep it: left
    // out as "the default", the reader would draw a new one and the record would lose its identity.
    BoxedTagged unmade;
    unmade.kind = Kind::c;
    // Read through a const view on purpose: calling c() on the non-const record would make the
    // member, and the test would no longer cover the unmade state.
    const Uuid reads = std::as_const(unmade).data.c().capture_uuid;
    const std::string text = to_text(unmade, false);
    EXPECT_FALSE(unmade.data.c_.made());  // saving makes nothing
    EXPECT_NE(text.find(reads.toString()), std::string::npos) << text;
    EXPECT_EQ(TestUtil::from_text<BoxedTagged>(text).data.c().capture_uuid, reads);
    // A kind without drawn identifiers still leaves its defaults out.
    BoxedTagged plain;
    // The counterpart of the case above: an unmade member a reads alpha at its default, which the
    // reader can restore by itself, so it need not be written.
    plain.kind = Kind::a;
    EXPECT_EQ(to_text(plain, false).find("alpha"), std::string::npos);
}

// NaN and infinity are replaced by the field's default when saving, so the file still loads. With
// all false, a field written as its default is left out, which is why f, whole, v3 and rot add
// nothing to the short text.
TEST(SettingsSave, NonFiniteFloatsAreWrittenAsTheirDefaults) {
    AllTypes r;
    r.f = std::numeric_limits<float>::quiet_NaN();
    r.whole = std::numeric_limits<float>::infinity();
    r.v3.y = -std::numeric_limits<float>::infinity();
    // One NaN angle makes the whole rotation fall back: the text below has the default's four
    // quaternion numbers, not three angles with one of them repaired.
    r.rot = Rotation::fromEulerDegrees({std::numeric_limits<float>::quiet_NaN(), 0, 0});
    r.floats = {std::numeric_limits<float>::quiet_NaN()};
    // Replacing zero characters inserts the floats line in front of "names", which is its place in
    // field order. The list has one element and so is written, with its NaN as the element default
    // 0.0.
    EXPECT_EQ(to_text(r, false), std::string(kAllTypesChanged).replace(std::string(kAllTypesChanged).find("    names"), 0,
                                                                       "    floats : [ 0.0 ];\n"));
    const std::string all = to_text(r, true);
    for (const char* line : {"    f : 0.25;\n", "    whole : 0.0;\n", "    v3 : [ 1.0, 2.0, 3.0 ];\n",
                             "    rot : [ 1.0, 0.0, 0.0, 0.0 ];\n"}) {
        EXPECT_NE(all.find(line), std::string::npos) << line << all;
    }
    EXPECT_TRUE(AllTypes::New::loadFromMemory(all.c_str()).hasValue());
}

TEST(SettingsSave, MemoryAndFileGiveTheSameTextAndFilesAreReplacedWhole) {
    const std::string dir = TestUtil::make_temp_dir("settings_save");
    const std::string path = dir + "/record.conf";
    // The old contents are longer than the record's text, so any tail left over from them would
    // show in the comparison.
    TestUtil::write_text(path, std::string(5000, 'x'));
    const AllTypes r = changed_record();
    for (bool all : {false, true}) {
        // The second pass saves over the file of the first, so both a foreign file and one of the
        // program's own are replaced.
        ASSERT_TRUE(r.save(path.c_str(), all));
        EXPECT_EQ(TestUtil::read_text(path), to_text(r, all));
    }
    // Only the file itself is left in the folder: no temporary files.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);

    LogCapture log;
    const std::string unwritable = dir + "/no/such/folder/record.conf";
    // The save does not create missing folders; it returns false and logs the path.
    EXPECT_FALSE(r.save(unwritable.c_str(), true));
    EXPECT_TRUE(log.has("Failed to save config to file: " + unwritable, "error")) << log.dump();
    log.clear();
    // A null output pointer is refused without a log entry, unlike the file failure above.
    EXPECT_FALSE(r.saveToMemory(nullptr, true));
    EXPECT_TRUE(log.entries().empty()) << log.dump();
}

// Calls the generated writers on settings that cannot take the data. Each must return false and
// log, so that the failure reaches the save as a whole and does not leave a record that looks
// complete.
TEST(SettingsSave, WriterFailuresStopTheSave) {
    LogCapture log;
    // The two settings stand for different obstacles: x is a scalar, which can hold no members,
    // and l is an array, which cannot take a group as an element.
    ConfigDoc doc("x : 5; l : [ 1 ];");
    const Inner inner;
    EXPECT_FALSE(save_struct_inner(doc.at("x"), "", &inner, Inner(), 0));
    EXPECT_TRUE(log.has("Setting is not a group", "error")) << log.dump();
    log.clear();
    // An unnamed group cannot go into an array (arrays hold scalars only).
    EXPECT_FALSE(save_struct_inner(doc.at("l"), "", &inner, Inner(), 0));
    EXPECT_TRUE(log.has("Save struct error", "error")) << log.dump();
    log.clear();
    // An existing member of another type cannot take the value.
    ConfigDoc group("g : { a = \"text\"; };");
    EXPECT_FALSE(save_i32(group.at("g"), "a", 3, 0, 0));
    EXPECT_TRUE(log.has("Failed to set field a", "error")) << log.dump();
}

TEST(SettingsDiff, ListsExactlyTheDifferingLeafFieldsInOrder) {
    const AllTypes base;
    struct Case {
        const char* what;
        std::function<void(AllTypes&)> change;
        std::vector<std::string> fields;  // names of the changed descriptors, in order
        reflection::FieldType type;       // value type of the first change
    };
    // The small steps bracket the tolerances. At x = 1.0 the spacing of floats is about 1.19e-7,
    // so adding 1e-7 moves x by one step, which passes, and adding 1e-6 moves it by eight steps,
    // about 9.5e-7, which is reported. For the quaternion, 1e-4 passes and 2e-4 is a change.
    const Case cases[] = {
        {"nothing", [](AllTypes&) {}, {}, reflection::FieldType::Int},
        {"vec3 by 1e-7", [](AllTypes& r) { r.v3.x += 1e-7f; }, {}, reflection::FieldType::Vec3},
        {"vec3 by 1e-6", [](AllTypes& r) { r.v3.x += 1e-6f; }, {"v3"}, reflection::FieldType::Vec3},
        {"quat by 1e-4", [](AllTypes& r) { r.q.w -= 1e-4f; }, {}, reflection::FieldType::Quat},
        {"quat by 2e-4", [](AllTypes& r) { r.q.w -= 2e-4f; }, {"q"}, reflection::FieldType::Quat},
        {"nan float", [](AllTypes& r) { r.f = NAN; }, {"f"}, reflection::FieldType::Float},
        {"two scalars", [](AllTypes& r) { r.s = "t"; r.i = 1; }, {"i", "s"}, reflection::FieldType::Int},
        {"nested member", [](AllTypes& r) { r.inner2.b = 3; }, {"b"}, reflection::FieldType::Float},
        {"element field", [](AllTypes& r) { r.elements[0].shade = Shade::red; }, {"shade"},
         reflection::FieldType::Enum},
        {"vector grows", [](AllTypes& r) { r.elements.push_back(Element()); r.elements[0].value = 9; }, {"elements"},
         reflection::FieldType::Vector},
        {"value element", [](AllTypes& r) { r.names[1] = "z"; }, {"names"}, reflection::FieldType::Vector},
        {"option to nothing", [](AllTypes& r) { r.maybe = Option<float>::none(); }, {"maybe"},
         reflection::FieldType::Option},
        {"option value", [](AllTypes& r) { r.maybe.value = 7; }, {"maybe"}, reflection::FieldType::Option},
        {"rotation kind", [](AllTypes& r) { r.rot = Rotation::fromEulerDegrees({0, 0, 0}); }, {},
         reflection::FieldType::Rotation},
        {"rotation angle", [](AllTypes& r) { r.rot = Rotation::fromEulerDegrees({0, 1, 0}); }, {"rot"},
         reflection::FieldType::Rotation},
        {"uuid", [](AllTypes& r) { r.id = Uuid(); }, {"id"}, reflection::FieldType::Uuid},
        {"union member of another kind", [](AllTypes& r) { r.data.b.beta = "x"; }, {},
         reflection::FieldType::String},
    };
    for (const Case& c : cases) {
        // Three rules in the table are easy to miss. Vectors of records of equal length are
        // compared field by field, but a change of length gives one entry for the vector, even if
        // an element changed too. Rotations are compared by orientation, so zero Euler angles
        // equal the identity quaternion. A union member that the tag does not select is not
        // compared.
        SCOPED_TRACE(c.what);
        AllTypes current = base;
        c.change(current);
        // The diff appends to the list. The entry placed here must survive with a null field, and
        // so the results start at index 1 and the size is one more than the expected names.
        std::vector<reflection::FieldChange> changes(1);  // earlier entries are kept
        AllTypes::diff(current, base, &changes);
        ASSERT_EQ(changes.size(), c.fields.size() + 1);
        EXPECT_EQ(changes[0].field, nullptr);
        for (size_t i = 0; i < c.fields.size(); ++i) EXPECT_EQ(changes[i + 1].field->name, c.fields[i]);
        // A case without expected changes has no entry to look at, so the type given for it in the
        // table is not used.
        if (!c.fields.empty()) {
            EXPECT_EQ(changes[1].old_value.type, c.type);
            EXPECT_EQ(changes[1].new_value.type, c.type);
        }
    }
    // Values travel in the entries: old from the reference, new from the current record.
    AllTypes current = base;
    current.i = 11;
    current.names[0] = "new";
    current.maybe.value = 8;
    std::vector<reflection::FieldChange> changes;
    // The member form takes the reference as its argument: base supplies the old values and
    // current the new ones, as in the static form with current first.
    current.diff(base, &changes);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].old_value.as<int32_t>(), -3);
    EXPECT_EQ(changes[0].new_value.as<int32_t>(), 11);
    // For a vector of plain values the entry is named after the vector but carries the element
    // that changed, here "p" becoming "new".
    EXPECT_EQ(*changes[1].old_value.string(), "p");
    EXPECT_EQ(*changes[1].new_value.string(), "new");
    // For an option the entry carries the inner value, so the floats 6 and 8 can be read from it
    // directly.
    EXPECT_EQ(changes[2].old_value.as<float>(), 6.0f);
    EXPECT_EQ(changes[2].new_value.as<float>(), 8.0f);
    // A vector whose length changed carries no values.
    current = base;
    // The default has one element, so clearing changes the length from 1 to 0.
    current.elements.clear();
    changes.clear();
    current.diff(base, &changes);
    ASSERT_EQ(changes.size(), 1u);
    for (unsigned char byte : changes[0].new_value.payload) EXPECT_EQ(byte, 0);
}

// In IEEE arithmetic NaN is unequal to itself, so a plain comparison would list a record as
// changed against its own copy. Infinity needs care too: infinity minus infinity is NaN, which
// would defeat a tolerance test based on the difference.
TEST(SettingsDiff, NanEqualsNanSoARecordEqualsItsCopy) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(AllTypes&)> set;  // applied to both records
    };
    const Case cases[] = {
        {"float", [=](AllTypes& r) { r.f = nan; }},
        {"infinite float", [=](AllTypes& r) { r.f = inf; }},
        {"vec3 component", [=](AllTypes& r) { r.v3.y = nan; }},
        {"vec4 every component", [=](AllTypes& r) { r.v4 = {nan, nan, nan, nan}; }},
        {"quaternion", [=](AllTypes& r) { r.q.x = nan; }},
        {"euler rotation", [=](AllTypes& r) { r.rot = Rotation::fromEulerDegrees({nan, 1, 2}); }},
        {"quaternion rotation", [=](AllTypes& r) { r.rot = Rotation::fromQuaternion({nan, 0, 0, 0}); }},
        {"float vector element", [=](AllTypes& r) { r.floats = {1, nan}; }},
        {"float option", [=](AllTypes& r) { r.maybe = Option<float>::some(nan); }},
        {"nested record", [=](AllTypes& r) { r.inner.b = nan; }},
        {"vector element record", [=](AllTypes& r) { r.elements[0].value = nan; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AllTypes a, b;
        // Gives both records the same identifier, so that an entry in the diff can only come from
        // the field under test.
        b.id = a.id;
        c.set(a);
        c.set(b);
        std::vector<reflection::FieldChange> changes;
        AllTypes::diff(a, b, &changes);
        // The streamed part is evaluated only when the expectation fails, so changes[0] is not
        // touched while the list is empty.
        EXPECT_TRUE(changes.empty()) << changes[0].field->name;
        // A NaN against a number is still a change, in both directions.
        AllTypes plain;
        plain.id = a.id;
        changes.clear();
        AllTypes::diff(a, plain, &changes);
        // One field gives one entry, even for the vec4 case in which four components differ.
        EXPECT_EQ(changes.size(), 1u);
        changes.clear();
        AllTypes::diff(plain, a, &changes);
        EXPECT_EQ(changes.size(), 1u);
    }
}

// The option is a list of which the first element counts: [ 3, 7.5 ] gives 3, and round brackets
// work as well. An integer is accepted for this field, while the same kind of text for maybe in
// AllTypes warns and gives 0.
TEST(SettingsOption, FloatOptionAcceptsIntegersWhereTheSchemaSaysSo) {
    struct Case {
        const char* member;
        Option<float> expected;
        const char* message;
    };
    const Case cases[] = {
        {"bitrate = [ 3, 7.5 ];", Option<float>::some(3), ""},
        {"bitrate = ( 3.5 );", Option<float>::some(3.5f), ""},
        {"bitrate = [ ];", Option<float>::none(), ""},
        {"bitrate = 4.5;", Option<float>::some(1), "Setting bitrate is not a option"},
        {"bitrate = [ \"x\" ];", Option<float>::some(0), "Field is not of type float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        LogCapture log;
        Extras start;
        // The start value 1 tells the outcomes apart: a setting that is not a list keeps the 1, an
        // empty list gives nothing, and an element that can't be read gives a set 0.
        start.bitrate = Option<float>::some(1);
        ConfigDoc doc(std::string("g = { ") + c.member + " };");
        // The lookup must succeed even for the malformed cases; a bad option costs a warning and
        // not the record.
        ASSERT_TRUE(lookup_struct_extras(doc.root(), "g", &start, false));
        EXPECT_EQ(start.bitrate, c.expected);
        if (c.message[0]) {
            EXPECT_TRUE(log.has(c.message, "warn")) << log.dump();
        } else {
            EXPECT_TRUE(log.entries().empty()) << log.dump();
        }
    }
    // A set value is written as an array of one float, even at the default's level of detail.
    Extras r;
    r.bitrate = Option<float>::some(4.5f);
    EXPECT_EQ(to_text(r, false), "config : {\n    bitrate : [ 4.5 ];\n};\n");
    EXPECT_EQ(to_text(Extras(), true), "config : {\n    bitrate : [ ];\n    count : 0;\n};\n");
}

TEST(SettingsMemoryFields, AreNeitherStoredNorCompared) {
    // The count covers bitrate and count. The member label is part of the struct but has no
    // descriptor, which is why reading, writing and diffing pass it by.
    EXPECT_EQ(Extras::kFieldCount, 2);
    Extras a;
    EXPECT_EQ(a.label, "Mirn");
    a.label = "changed";
    a.count = 2;
    // Copies carry the member; the text and the diff do not see it.
    const Extras copy = a;
    EXPECT_EQ(copy.label, "changed");
    std::vector<reflection::FieldChange> changes;
    Extras b;
    // With the counts equal, label is the one remaining difference between the two records, so an
    // empty diff shows that it is not compared.
    b.count = 2;
    Extras::diff(a, b, &changes);
    EXPECT_TRUE(changes.empty());
    const std::string text = to_text(a, true);
    EXPECT_EQ(text.find("label"), std::string::npos) << text;
    EXPECT_EQ(from_text<Extras>(text + "").label, "Mirn");
    // A key called label in the text is treated like any unknown key: it is ignored, and the
    // member keeps its initial value.
    EXPECT_EQ(from_text<Extras>("config : { label : \"x\"; count : 2; };").label, "Mirn");
}

// The indexes below are positions in the schema's field order, so a field added in the middle
// shifts those after it. The union takes one place whatever members it has: kind is 28, the union
// 29, whole 30.
TEST(SettingsDescriptors, TablesFollowTheSchema) {
    EXPECT_EQ(AllTypes::kFieldCount, 34);
    const reflection::FieldInfo& merged = AllTypes::kFields[32];
    EXPECT_STREQ(merged.name, "merged");
    EXPECT_TRUE(merged.merge_changes);
    EXPECT_FALSE(merged.skip_undo);
    EXPECT_TRUE(AllTypes::kFields[33].skip_undo);
    const reflection::FieldInfo& inner = AllTypes::kFields[17];
    EXPECT_EQ(inner.type, reflection::FieldType::Struct);
    // Compares pointers: the descriptor refers to Inner's own table and not to a copy, so a nested
    // type is described in one place.
    EXPECT_EQ(inner.members, Inner::kFields);
    EXPECT_EQ(*inner.member_count, 3);
    // Offset and size are what generic code needs to find a field inside a record from its
    // address, so they must match the real layout of the struct.
    EXPECT_EQ(inner.offset, offsetof(AllTypes, inner));
    EXPECT_EQ(inner.size, sizeof(Inner));
    const reflection::FieldInfo& elements = AllTypes::kFields[19];
    EXPECT_EQ(elements.type, reflection::FieldType::Vector);
    EXPECT_EQ(elements.element->type, reflection::FieldType::Struct);
    EXPECT_EQ(elements.element->members, Element::kFields);
    EXPECT_EQ(elements.element->size, static_cast<int32_t>(sizeof(Element)));
    const reflection::FieldInfo& shade = AllTypes::kFields[15];
    EXPECT_EQ(shade.type, reflection::FieldType::Enum);
    EXPECT_EQ(shade.enum_info->size, 4);
    const reflection::FieldInfo& maybe = AllTypes::kFields[25];
    EXPECT_EQ(maybe.type, reflection::FieldType::Option);
    EXPECT_EQ(maybe.option->type, reflection::FieldType::Float);
    // The element table of Tree points back to the table it belongs to. Code that walks
    // descriptors must therefore be led by the data, which ends at an empty list; following the
    // tables alone would not end.
    EXPECT_EQ(Tree::kFields[1].element->members, Tree::kFields);  // a record can hold a list of itself
}

}  // namespace
}  // namespace Mirn::Config::Test
