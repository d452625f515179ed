// Plug-in settings entries (key, value type, value) and the plug-in entity that keeps them: the
// settings of a plug-in that is not loaded survive a load and a save unchanged.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "generated_settings/entity_settings.h"
#include "generated_settings/plugin_settings.h"
#include "log_capture.h"
#include "settings_test_support.h"

namespace Mirn::Config {
namespace {

using TestUtil::changed_fields;
using TestUtil::ConfigDoc;
using TestUtil::from_text;
using TestUtil::LogCapture;
using TestUtil::to_text;

// Only key and type are set; the value stays at its default for each type. An entry made with
// int32 is therefore saved with data 0, one with float32 with 0.0 and one with string with "".
// Tests that need another value set it in typeData afterwards.
PluginEntitySettingsEntry entry(const std::string& key, PluginEntitySettingsValueType type) {
    PluginEntitySettingsEntry e;
    e.key = key;
    e.type = type;
    return e;
}

TEST(PluginSettings, SettingsOfAnAbsentPluginAreWrittenBackUnchanged) {
    // As a scene file holds a plug-in entity whose plug-in is not loaded here: its type, its
    // entries (repeated keys and all) and their order come back as they were.
    const std::string text =
        "config : {\n"
        "    id : \"Marker\";\n"
        "    uuid : \"0a1b2c3d-0000-4000-8000-00000000abcd\";\n"
        "    type : \"plugin_entity\";\n"
        "    type_id : \"com.example.marker\";\n"
        "    type_name : \"Marker\";\n"
        "    options : ( {\n"
        "            key : \"speed\";\n"
        "            type : \"float32\";\n"
        "            data : 1.5;\n"
        "        }, {\n"
        "            key : \"label\";\n"
        "            type : \"string\";\n"
        "            data : \"front\";\n"
        "        }, {\n"
        "            key : \"count\";\n"
        "            type : \"int32\";\n"
        "            data : 0;\n"
        "        }, {\n"
        "            key : \"label\";\n"
        "            type : \"string\";\n"
        "            data : \"\";\n"
        "        } );\n"
        "};\n";
    const EntitySettings e = from_text<EntitySettings>(text);
    // p refers into e, so e must outlive it: the last check compares p.options with the copy that
    // went through the tree.
    const PluginEntitySettings& p = e.typeData.plugin_entity();
    EXPECT_EQ(p.type_id, "com.example.marker");
    // An ASSERT, because the lines below index up to options[3]. The count of 4 includes both
    // "label" entries: the list is no map by key, and a reader that merged equal keys would give
    // 3.
    ASSERT_EQ(p.options.size(), 4u);
    EXPECT_EQ(p.options[0].typeData.float32.data, 1.5f);
    EXPECT_EQ(p.options[1].typeData.string.data, "front");
    EXPECT_EQ(p.options[2].type, PluginEntitySettingsValueType::int32);
    EXPECT_EQ(p.options[3].key, "label");
    // The whole text is compared, so member order and layout count too. The second argument false
    // asks for changed fields only, yet count with data 0 and the last label with "" must still
    // appear: an entry is written whole even where its value is the default.
    EXPECT_EQ(to_text(e, false), text);
    // And inside a tree, as a child.
    EntitySettings root;
    root.children = {e};
    const EntitySettings back = from_text<EntitySettings>(to_text(root, false));
    ASSERT_EQ(back.children.size(), 1u);
    EXPECT_EQ(back.children[0].typeData.plugin_entity().options, p.options);
}

TEST(PluginSettings, EntriesAreStoredFlatAndInFull) {
    PluginEntitySettings p;
    // An empty options list equals the default and is left out like any other unchanged field.
    // Once it holds an entry, as below, that entry is written with all three keys.
    EXPECT_EQ(to_text(p, false), "config : {\n};\n");
    p.options = {entry("a", PluginEntitySettingsValueType::int32)};
    EXPECT_EQ(to_text(p, false), "config : {\n    options : ( {\n            key : \"a\";\n            type : \"int32\";\n"
                                 "            data : 0;\n        } );\n};\n");
    // Each value type writes its own `data`; the other members stay in memory.
    PluginEntitySettingsEntry f = entry("gain", PluginEntitySettingsValueType::float32);
    // Two members of the value are set, but type is float32, so only 0.5 may reach the file. A
    // writer that stored each member that was set would also put "not written" into the text.
    f.typeData.float32.data = 0.5f;
    f.typeData.string.data = "not written";
    PluginEntitySettings holder;
    holder.options = {f};
    const std::string text = to_text(holder, false);
    EXPECT_EQ(text.find("not written"), std::string::npos) << text;
    EXPECT_NE(text.find("data : 0.5;"), std::string::npos) << text;
    const PluginEntitySettings back = from_text<PluginEntitySettings>(text);
    ASSERT_EQ(back.options.size(), 1u);
    EXPECT_EQ(back.options[0].typeData.float32.data, 0.5f);
    // The string was never in the file, so it comes back as the default "". A save and load
    // therefore keeps only the value that the entry's type selects; code that changes a type and
    // changes it back across a save loses the other value.
    EXPECT_EQ(back.options[0].typeData.string.data, "");
}

TEST(PluginSettings, ListReadingRules) {
    struct Case {
        // Pasted between "config : { " and " };" below, so each text must be a complete member
        // with its own closing semicolon.
        const char* options;
        // An empty message means that the load must log nothing at all, not merely that no text is
        // checked.
        const char* message;
        // Runs twice, on the list as loaded and again after a save and a second load, so it may
        // only demand what survives being written.
        std::function<void(const std::vector<PluginEntitySettingsEntry>&)> check;
    };
    const Case cases[] = {
        // Without a type the entry is a text entry; an integer is no text.
        {"options : ( { key : \"gain\"; data : 3; } );", "",
         [](const std::vector<PluginEntitySettingsEntry>& o) {
             // Inside a lambda a failed ASSERT returns from the lambda only. It protects the
             // indexing that follows, while the loop goes on with the next case.
             ASSERT_EQ(o.size(), 1u);
             EXPECT_EQ(o[0].key, "gain");
             EXPECT_EQ(o[0].type, PluginEntitySettingsValueType::string);
             EXPECT_EQ(o[0].typeData.string.data, "");
         }},
        {"options : ( { key : \"c\"; type : \"Int32\"; data : 4; } );", "",
         [](const std::vector<PluginEntitySettingsEntry>& o) {
             ASSERT_EQ(o.size(), 1u);
             // Type names are matched with their case: "Int32" is not "int32", so the type stays
             // at its default, string. The 4 is then tried as text and dropped, which leaves the
             // int32 member at 0. In this optional read neither step logs anything.
             EXPECT_EQ(o[0].type, PluginEntitySettingsValueType::string);
             EXPECT_EQ(o[0].typeData.int32.data, 0);
         }},
        {"options : ( { key : \"f\"; type : \"float32\"; data : 2; }, { key : \"i\"; type : \"int32\"; data : 2.5; } );",
         "",
         [](const std::vector<PluginEntitySettingsEntry>& o) {
             ASSERT_EQ(o.size(), 2u);
             EXPECT_EQ(o[0].typeData.float32.data, 2.0f);  // floats take integers
             EXPECT_EQ(o[1].typeData.int32.data, 0);       // integers take no floats
         }},
        {"options : [ \"a\" ];", "Setting options is not a vector",
         [](const std::vector<PluginEntitySettingsEntry>& o) { EXPECT_TRUE(o.empty()); }},
        {"options : ( 5, { key : \"b\"; } );", "Setting  is not a group",
         [](const std::vector<PluginEntitySettingsEntry>& o) {
             // The bare 5 keeps its place as a default entry instead of being skipped, so "b"
             // stays at index 1. List elements have no name in the file, which is why the expected
             // warning has two spaces after "Setting".
             ASSERT_EQ(o.size(), 2u);
             EXPECT_EQ(o[0].key, "");
             EXPECT_EQ(o[1].key, "b");
         }},
        {"options : ( { type : \"int32\"; data : 7; } );", "",
         [](const std::vector<PluginEntitySettingsEntry>& o) {
             // Fields are read independently of each other here: the missing key leaves "" and
             // does not stop type and data from being read.
             ASSERT_EQ(o.size(), 1u);
             EXPECT_EQ(o[0].key, "");
             EXPECT_EQ(o[0].typeData.int32.data, 7);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Must exist before the load, so that it sees the messages of that load. A new one per
        // case keeps the warning of one text from satisfying or breaking the check of the next.
        LogCapture log;
        const PluginEntitySettings p = from_text<PluginEntitySettings>(std::string("config : { ") + c.options + " };");
        c.check(p.options);
        if (c.message[0]) {
            EXPECT_TRUE(log.has(c.message, "warn")) << log.dump();
        } else {
            EXPECT_TRUE(log.entries().empty()) << log.dump();
        }
        // What was read is written back whole and reads the same.
        c.check(from_text<PluginEntitySettings>(to_text(p, false)).options);
    }
    // An entry read without its type is written back as a text entry.
    const PluginEntitySettings p = from_text<PluginEntitySettings>("config : { options : ( { key : \"gain\"; data : 3; } ); };");
    EXPECT_NE(to_text(p, false).find("key : \"gain\";\n            type : \"string\";\n            data : \"\";"),
              std::string::npos);
}

TEST(PluginSettings, RequiredEntryReads) {
    LogCapture log;
    ConfigDoc doc("no_key = { type = \"int32\"; data = 1; }; no_type = { key = \"k\"; data = 1; }; "
                  "bad_type = { key = \"k\"; type = \"double\"; data = 1.0; }; no_data = { key = \"k\"; type = \"int32\"; "
                  "}; full = { key = \"k\"; type = \"int32\"; data = 9; }; list = [ 1 ];");
    // One entry serves all the reads below. Its content is looked at only after the "full" read
    // succeeds, so nothing here fixes what a failed read leaves in it.
    PluginEntitySettingsEntry e;
    // The last argument says whether the field is required. A missing field returns false both
    // ways; required adds an error to the log, while the optional read stays silent. The return
    // value means "was read", not "is in order".
    EXPECT_FALSE(lookup_struct_plugin_entity_settings_entry(doc.root(), "missing", &e, true));
    EXPECT_TRUE(log.has("Failed to find field missing of type Mirn::Config::PluginEntitySettingsEntry", "error"))
        << log.dump();
    log.clear();
    EXPECT_FALSE(lookup_struct_plugin_entity_settings_entry(doc.root(), "missing", &e, false));
    EXPECT_TRUE(log.entries().empty()) << log.dump();
    EXPECT_FALSE(lookup_struct_plugin_entity_settings_entry(doc.root(), "no_key", &e, true));
    // A required entry needs its type as well, but the missing type is reported as a warning,
    // whereas a missing entry is reported as an error.
    EXPECT_FALSE(lookup_struct_plugin_entity_settings_entry(doc.root(), "no_type", &e, true));
    EXPECT_TRUE(log.has("Failed to find field type of type Mirn::Config::PluginEntitySettingsValueType", "warn"))
        << log.dump();
    log.clear();
    // The same unknown type name that an optional read passes over in silence makes a required
    // read fail, with an error that lists the accepted names.
    EXPECT_FALSE(lookup_struct_plugin_entity_settings_entry(doc.root(), "bad_type", &e, true));
    EXPECT_TRUE(log.has("double did not match any value in enum Mirn::Config::PluginEntitySettingsValueType possible "
                        "values are string, int32, float32",
                        "error"))
        << log.dump();
    EXPECT_FALSE(lookup_struct_plugin_entity_settings_entry(doc.root(), "no_data", &e, true));
    EXPECT_TRUE(lookup_struct_plugin_entity_settings_entry(doc.root(), "full", &e, true));
    EXPECT_EQ(e.typeData.int32.data, 9);
    // A required list keeps its old value when an element fails.
    std::vector<PluginEntitySettingsEntry> list = {e};
    // The first element is complete and only the second lacks its key, so the read fails after one
    // good element. Finding "k" and not "x" afterwards shows that elements must not go into the
    // caller's list until all of them have been read.
    ConfigDoc bad("options = ( { key = \"x\"; type = \"int32\"; data = 1; }, { type = \"int32\"; } );");
    EXPECT_FALSE(lookup_vector_struct_plugin_entity_settings_entry(bad.root(), "options", &list, true));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].key, "k");
    log.clear();
    EXPECT_FALSE(lookup_vector_struct_plugin_entity_settings_entry(doc.root(), "none", &list, true));
    EXPECT_TRUE(log.has("Failed to find field none of type std::vector<Mirn::Config::PluginEntitySettingsEntry>",
                        "error"))
        << log.dump();
    // The value union on its own.
    log.clear();
    // The union is handed the setting that holds data, not a parent and a name, because an entry
    // stores its value flat beside key and type. An array of integers is no such group, and that
    // is warned about even though the read is optional.
    EXPECT_FALSE(lookup_struct_plugin_entity_settings_value_union(doc.at("list"), PluginEntitySettingsValueType::int32,
                                                                  &e.typeData, false));
    EXPECT_TRUE(log.has("Got no valid setting", "warn")) << log.dump();
    // A null target gives an error and false rather than a crash, so callers can test the result
    // alone.
    EXPECT_FALSE(save_struct_plugin_entity_settings_value_union(nullptr, PluginEntitySettingsValueType::int32,
                                                                &e.typeData, PluginEntitySettingsValueUnion(), 0));
    EXPECT_TRUE(log.has("Got null setting", "error")) << log.dump();
}

TEST(PluginSettings, StandaloneEntryFiles) {
    LogCapture log;
    // Root optional and silent; entries read not required.
    EXPECT_FALSE(PluginEntitySettingsEntry::New::loadFromMemory("x : 1;").hasValue());
    EXPECT_TRUE(log.entries().empty()) << log.dump();
    // A root that is absent is silent, as above, but one that is present with the wrong type is
    // warned about. Both give no value.
    EXPECT_FALSE(PluginEntitySettingsEntry::New::loadFromMemory("config : 1;").hasValue());
    EXPECT_TRUE(log.has("Setting config is not a group", "warn")) << log.dump();
    // "sixteen" names no value type, yet the load succeeds: the type falls back to string and the
    // result equals a default entry. Having a value therefore does not mean that each field was
    // understood.
    const Option<PluginEntitySettingsEntry> partial =
        PluginEntitySettingsEntry::New::loadFromMemory("config : { type : \"sixteen\"; };");
    ASSERT_TRUE(partial.hasValue());
    EXPECT_EQ(partial.value, PluginEntitySettingsEntry());
    // Every field written, defaults or not.
    EXPECT_EQ(to_text(PluginEntitySettingsEntry(), false),
              "config : {\n    key : \"\";\n    type : \"string\";\n    data : \"\";\n};\n");
    EXPECT_EQ(to_text(PluginEntitySettingsInt(), false), "config : {\n    data : 0;\n};\n");
    EXPECT_EQ(to_text(PluginEntitySettingsFloat(), false), "config : {\n    data : 0.0;\n};\n");
    EXPECT_EQ(to_text(PluginEntitySettingsString(), false), "config : {\n    data : \"\";\n};\n");
    EXPECT_FALSE(PluginEntitySettingsInt::New::loadFromMemory("x : 1;").hasValue());
    EXPECT_TRUE(PluginEntitySettingsFloat::New::loadFromMemory("config : { data : 4; };").hasValue());
    EXPECT_EQ(PluginEntitySettingsFloat::New::loadFromMemory("config : { data : 4; };").value.data, 4.0f);
    // The plug-in entity itself reads "config" as required, like every kind record.
    log.clear();
    EXPECT_FALSE(PluginEntitySettings::New::loadFromMemory("x : 1;").hasValue());
    EXPECT_TRUE(log.has("Failed to find field config of type Mirn::Config::PluginEntitySettings", "error"))
        << log.dump();
}

TEST(PluginSettings, ComparisonOfEntries) {
    PluginEntitySettings base;
    base.type_id = "t";
    base.options = {entry("a", PluginEntitySettingsValueType::int32), entry("b", PluginEntitySettingsValueType::string)};
    struct Case {
        const char* what;
        std::function<void(PluginEntitySettings&)> change;
        // Names of the innermost fields that differ, in the order the comparison reports them.
        // Lists of equal length are compared entry by entry, so a changed value shows up as "data"
        // and not as "options".
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"nothing", [](PluginEntitySettings&) {}, {}},
        {"one value", [](PluginEntitySettings& p) { p.options[0].typeData.int32.data = 4; }, {"data"}},
        {"value of an unselected type", [](PluginEntitySettings& p) { p.options[0].typeData.string.data = "x"; }, {}},
        {"key and type",
         [](PluginEntitySettings& p) {
             // The entry turns from string into float32 and is compared by the new type. Both
             // float members are 0, so "data" is not among the expected fields although the type
             // changed.
             p.options[1].key = "c";
             p.options[1].type = PluginEntitySettingsValueType::float32;
         },
         {"key", "type"}},  // both float values are 0
        // A length change is one change for the list; the fields after it are still compared.
        {"entry added",
         [](PluginEntitySettings& p) {
             p.options.push_back(entry("z", PluginEntitySettingsValueType::string));
             p.recording_path = "r.traw";
         },
         {"options", "recording_path"}},
        {"type id and recorder",
         [](PluginEntitySettings& p) {
             p.type_id = "u";
             // The comparison goes down into nested records, so the change is reported as
             // "frameskip" and not under the name of the recorder record.
             p.raw_recorder_settings.frameskip = 2;
         },
         {"type_id", "frameskip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginEntitySettings changed = base;
        c.change(changed);
        // The changed record comes first and the older one second; the comparison is not symmetric
        // where the two types differ, as the case below shows.
        EXPECT_EQ(changed_fields(changed, base), c.fields);
    }
    // The value is compared by the type of the first record compared.
    PluginEntitySettingsEntry a = entry("k", PluginEntitySettingsValueType::float32);
    PluginEntitySettingsEntry b = entry("k", PluginEntitySettingsValueType::int32);
    // Makes the two readings distinguishable. Compared as float32, the type of a, the values are 0
    // and 1 and "data" is reported; compared as int32, the type of b, both would be 0 and only
    // "type" would differ.
    b.typeData.float32.data = 1;
    std::vector<reflection::FieldChange> changes;
    diff_struct_plugin_entity_settings_entry(a, b, &changes);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_STREQ(changes[0].field->name, "type");
    // The second argument, b, supplies the old value and the first, a, the new one. Enumerations
    // are held as integers here: int32 is 1 and float32 is 2.
    EXPECT_EQ(changes[0].old_value.as<int32_t>(), 1);
    EXPECT_EQ(changes[0].new_value.as<int32_t>(), 2);
    EXPECT_STREQ(changes[1].field->name, "data");
    EXPECT_EQ(changes[1].new_value.type, reflection::FieldType::Float);
    // No field of these records merges or skips undo steps.
    for (const auto* table : {PluginEntitySettings::kFields, PluginEntitySettingsEntry::kFields}) {
        // The loop has no row count of its own to go by, so the fixed bound needs both tables to
        // have at least three rows.
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_FALSE(table[i].merge_changes);
            EXPECT_FALSE(table[i].skip_undo);
        }
    }
}

}  // namespace
}  // namespace Mirn::Config
