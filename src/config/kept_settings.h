#pragma once
// The settings of a project file that this build does not know: what a newer build wrote (a
// project field, a field of an entity), read past by name when the project opens, and written
// back where they stood at the next save. Stations are upgraded one at a time and share their
// projects, so a save on a station not yet upgraded must not drop what the newer one needs.
//
// Kept are the unknown members of the project's own group and of each entity's group (an entity
// is found again by its uuid; one that was deleted takes its settings with it). A kept setting
// goes back after the nearest member that stood before it in the file and is written again, or
// first in its group; a member of the same name that the save writes itself wins (never twice).
// Deeper groups (a stream inside a video, a scene's own members) are not looked into.
//
// A plain value, shared read-only between copies; any thread.

#include <memory>
#include <string>
#include <vector>

#include <libconfig.h>

namespace Mirn::Config {

class SettingsDocument;

class KeptSettings {
public:
    // Those of the project under "config" of `document` (none when it was not parsed).
    static KeptSettings ofProject(const SettingsDocument& document);

    bool empty() const { return entries_.empty(); }
    // Their names, in file order, for the log: "fog_density (line 3), outline_width of entity
    // "Car" (line 40)".
    std::string describe() const;
    // Puts them into the text of a project (as the project's saveToMemory wrote it). False,
    // leaving the text as it was, when it does not parse (it always does).
    bool restoreInto(std::string* text) const;

private:
    struct Entry {
        std::string entity;               // its uuid; empty: the project's own group
        std::string entityName;           // its id, for the log
        std::vector<std::string> before;  // the members before it in the file, nearest first
        int line = 0;
        int index = 0;                    // the copy's place in copies_'s root group
    };
    std::vector<Entry> entries_;
    // One copy of each kept setting, by its own name, each in a group of its own ("k<index>").
    std::shared_ptr<config_t> copies_;
};

}  // namespace Mirn::Config
