// Interoperability with libconfig itself: a tree built and written by libconfig's own writer
// loads into the generated record, and the generated writer's file reads back through
// libconfig's own reader into the same tree.

#include <gtest/gtest.h>
#include <libconfig.h>

#include "generated_settings/test_records.h"
#include "settings_test_support.h"
#include "settings_tree_compare.h"
#include "support/test_support.h"

namespace Mirn::Config::Test {
namespace {

// Small builder over libconfig's API.
struct Tree {
    // Borrowed, not owned: the node belongs to the config_t it was added to and goes with
    // config_destroy, so copies of Tree are cheap handles that must not outlive that config.
    config_setting_t* s;
    // A null name is for children of a list, which have no names; libconfig finds those by
    // position. The result wraps the new child, so calls chained on it fill the child, not this
    // node.
    Tree add(const char* name, int type) const { return {config_setting_add(s, name, type)}; }
    Tree group(const char* name) const { return add(name, CONFIG_TYPE_GROUP); }
    Tree list(const char* name) const { return add(name, CONFIG_TYPE_LIST); }
    Tree array(const char* name) const { return add(name, CONFIG_TYPE_ARRAY); }
    // Returns this node rather than the new scalar, so that chained calls add siblings:
    // group("inner").i("a", 2).f("b", 0.125) puts both a and b into inner.
    const Tree& i(const char* name, int v) const { config_setting_set_int(add(name, CONFIG_TYPE_INT).s, v); return *this; }
    const Tree& l(const char* name, long long v) const {
        config_setting_set_int64(add(name, CONFIG_TYPE_INT64).s, v);
        return *this;
    }
    const Tree& f(const char* name, double v) const {
        config_setting_set_float(add(name, CONFIG_TYPE_FLOAT).s, v);
        return *this;
    }
    const Tree& b(const char* name, bool v) const { config_setting_set_bool(add(name, CONFIG_TYPE_BOOL).s, v); return *this; }
    const Tree& str(const char* name, const char* v) const {
        config_setting_set_string(add(name, CONFIG_TYPE_STRING).s, v);
        return *this;
    }
    // Passing null as the name makes the array an unnamed element of a list, as colors needs.
    const Tree& floats(const char* name, std::initializer_list<double> values) const {
        Tree a = name ? array(name) : add(nullptr, CONFIG_TYPE_ARRAY);
        // Index -1 appends. A libconfig array holds scalars of one type, and the double parameter
        // keeps to that: the -1, 0, 1 of v3 are all stored as floats.
        for (double v : values) config_setting_set_float_elem(a.s, -1, v);
        return *this;
    }
    const Tree& ints(const char* name, std::initializer_list<int> values) const {
        Tree a = array(name);
        for (int v : values) config_setting_set_int_elem(a.s, -1, v);
        return *this;
    }
    const Tree& strings(const char* name, std::initializer_list<const char*> values) const {
        Tree a = array(name);
        for (const char* v : values) config_setting_set_string_elem(a.s, -1, v);
        return *this;
    }
};

constexpr const char* kId = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";

// Every field of AllTypes with a value other than its default, once as libconfig's tree...
void build_tree(config_t* config) {
    // All fields sit one level below the root, which is why the lookups in the test start with
    // "config.".
    Tree c = Tree{config_root_setting(config)}.group("config");
    // The value of l does not fit in 32 bits, so it has to go through the int64 setter. The quotes
    // inside s make the writers escape and the readers unescape.
    c.i("i", 12).l("l", -4000000000LL).f("f", 0.75).b("b", false).str("s", "libconfig \"text\"");
    c.ints("v2i", {3, 4}).ints("v4i", {5, 6, 7, 8}).floats("v2", {0.5, 0.25}).floats("v3", {-1, 0, 1});
    c.floats("v4", {0, 0.5, 1, 1}).floats("ed", {90, 0, 0}).floats("er", {0.5, 0, 0});
    c.floats("q", {0, 0, 1, 0}).floats("rot", {0.5, 0.5, 0.5, 0.5}).str("id", kId).str("shade", "red");
    c.str("order", "x_y_z");
    c.group("inner").i("a", 2).f("b", 0.125).str("s", "inner");
    c.group("inner2").i("a", 6).f("b", 2.5).str("s", "x");
    Tree elements = c.list("elements");
    elements.add(nullptr, CONFIG_TYPE_GROUP).str("name", "one").f("value", 3).str("shade", "blue");
    elements.add(nullptr, CONFIG_TYPE_GROUP).str("name", "two").f("value", 1.5).str("shade", "green");
    c.floats("floats", {1.5, 2.5});
    c.strings("names", {"x", "y", "z"});
    Tree ids = c.list("ids");
    config_setting_set_string(ids.add(nullptr, CONFIG_TYPE_STRING).s, kId);
    Tree colors = c.list("colors");
    // A list holding one array, ( [1, 0, 0, 1] ), which stands for a vector of one colour in the
    // record.
    colors.floats(nullptr, {1, 0, 0, 1});
    c.strings("shades", {"blue"});
    // An optional field is an array of at most one element: left empty here it loads as none,
    // while flag below, with one element, loads as some(true).
    c.array("maybe");
    Tree flag = c.array("flag");
    config_setting_set_bool_elem(flag.s, -1, 1);
    Tree pairs = c.list("pairs");
    pairs.add(nullptr, CONFIG_TYPE_GROUP).i("left", 1).str("right", "r");
    // The members of the chosen alternative, beta and nested, lie beside kind in the same group,
    // not in a group of their own; the record holds them in data.b.
    c.str("kind", "b").str("beta", "union member");
    c.group("nested").i("a", 3).f("b", 2.5).str("s", "x");
    c.f("whole", 4).str("hooked", "n=9").f("merged", 2).i("ignored", 5);
}

// ... and once as the record it stands for.
AllTypes expected_record() {
    // Must change together with build_tree: a value altered in one alone fails the test. The
    // fractions used (0.75, 0.125, 2.5) are exact in binary, so narrowing to float and widening
    // back loses nothing and plain equality holds.
    AllTypes r;
    r.i = 12;
    r.l = -4000000000LL;
    r.f = 0.75f;
    r.b = false;
    r.s = "libconfig \"text\"";
    r.v2i = {3, 4};
    r.v4i = {5, 6, 7, 8};
    r.v2 = {0.5f, 0.25f};
    r.v3 = {-1, 0, 1};
    r.v4 = {0, 0.5f, 1, 1};
    r.ed = {90, 0, 0};
    r.er = {0.5f, 0, 0};
    r.q = {0, 0, 1, 0};
    r.rot = Rotation::fromQuaternion({0.5f, 0.5f, 0.5f, 0.5f});
    Uuid::parse(kId, &r.id);
    r.shade = Shade::red;
    r.order = RotationOrder::x_y_z;
    r.inner = {2, 0.125f, "inner"};
    r.inner2 = {6, 2.5f, "x"};
    r.elements = {Element{"one", 3, Shade::blue}, Element{"two", 1.5f, Shade::green}};
    r.floats = {1.5f, 2.5f};
    r.names = {"x", "y", "z"};
    // Reuses the id parsed above, so this has to come after Uuid::parse.
    r.ids = {r.id};
    r.colors = {{1, 0, 0, 1}};
    r.shades = {Shade::blue};
    r.maybe = Option<float>::none();
    r.flag = Option<bool>::some(true);
    r.pairs = {Pair{1, "r"}};
    r.kind = Kind::b;
    r.data.b.beta = "union member";
    r.data.b.nested = {3, 2.5f, "x"};
    r.whole = 4;
    // The file holds the string "n=9" for this field, the record the number 9.
    r.hooked = 9;
    r.merged = 2;
    r.ignored = 5;
    return r;
}

// One tree serves both directions. Written by libconfig, it must load as expected_record; that
// record, saved by the generated writer and read by libconfig, must give the tree again. The built
// tree therefore stays alive until the comparison is done.
TEST(SettingsInterop, EachReadsTheOthersFile) {
    const std::string dir = TestUtil::make_temp_dir("settings_interop");
    const std::string theirs = dir + "/libconfig.conf";
    const std::string ours = dir + "/generated.conf";

    config_t built;
    config_init(&built);
    build_tree(&built);
    ASSERT_EQ(config_write_file(&built, theirs.c_str()), CONFIG_TRUE);  // libconfig's own options

    // libconfig's file through the generated reader.
    const Option<AllTypes> loaded = AllTypes::New::load(theirs.c_str());
    // Stops the test here on a failed load, before the value is looked at; the file's text goes
    // into the message.
    ASSERT_TRUE(loaded.hasValue()) << TestUtil::read_text(theirs);
    EXPECT_EQ(loaded.value, expected_record()) << TestUtil::read_text(theirs);

    // The generated file through libconfig's reader: the same tree, member by member.
    ASSERT_TRUE(expected_record().save(ours.c_str(), true));
    config_t read;
    config_init(&read);
    ASSERT_EQ(config_read_file(&read, ours.c_str()), CONFIG_TRUE);
    TestUtil::expect_same_tree(config_root_setting(&built), config_root_setting(&read), "");
    // And libconfig's typed lookups find the values where the schema puts them.
    double f = 0;
    long long l = 0;
    const char* s = nullptr;
    EXPECT_EQ(config_lookup_float(&read, "config.f", &f), CONFIG_TRUE);
    EXPECT_EQ(f, 0.75);
    EXPECT_EQ(config_lookup_int64(&read, "config.l", &l), CONFIG_TRUE);
    EXPECT_EQ(l, -4000000000LL);
    // List indices count from 0, so [1] is the second element, "two". The string returned belongs
    // to the config read, so it is compared before config_destroy.
    EXPECT_EQ(config_lookup_string(&read, "config.elements.[1].name", &s), CONFIG_TRUE);
    EXPECT_STREQ(s, "two");
    config_destroy(&read);
    config_destroy(&built);
}

}  // namespace
}  // namespace Mirn::Config::Test
