#pragma once
// A settings file read once and parsed once, then read as one record type or another: a file a
// plug-in names may hold a project or a scene, and its text is parsed a single time whichever it
// is. The two steps can run apart: read() waits on the file system (only a regular file is
// opened, so a FIFO or a device is refused at once, but a hung network share can hold the read),
// parse() costs what the text's length costs. A thread that must not wait for either holds a
// SettingsReadCancel (config/settings_read_cancel.h) over them and gives them a thread it can
// leave behind.
//
// Failures are logged as a record's own load logs them ("Failed to load config file: <path>",
// then "<path>:<line> <reason>"); a withdrawn read logs nothing. Any thread; a document is a
// plain value of its owner's (movable, not copyable).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/option.h"
#include "config/reflection.h"
#include "utils/file.h"

struct config_t;

namespace Mirn::Config {

// A file's bytes as read, with its path for the messages (a project's bytes are also what a save
// over it compares the file with: content_of).
struct SettingsText {
    std::string path;
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
};

class SettingsDocument {
public:
    // The whole file; nothing when it is not a regular file, cannot be read whole (or changed
    // size while it was read), or the read was withdrawn.
    static std::optional<SettingsText> read(const char* path);
    // The text parsed; an empty document when it does not parse, or the parse was withdrawn. What
    // a withdrawn parse had built is freed with the document, where its owner drops it (a large
    // tree takes a while to free).
    static SettingsDocument parse(const SettingsText& text);
    static SettingsDocument load(const char* path);

    SettingsDocument();
    ~SettingsDocument();
    SettingsDocument(SettingsDocument&&) noexcept;
    SettingsDocument& operator=(SettingsDocument&&) noexcept;

    bool parsed() const { return config_ != nullptr; }
    // The parsed document itself (null when not parsed), for readers of what no record holds.
    const config_t* config() const { return config_.get(); }
    // The record under the root group "config"; nothing (logged as a load logs it) when the
    // document holds none of that type, or was not parsed.
    template <typename T>
    Option<T> record() const {
        Option<T> result;
        if (readRecord(&result.value, T::kInfo)) result.flag = 0;
        else result.value = T();  // never a partly read record
        return result;
    }

    // The names of the settings directly under the root group "config", in file order; empty
    // when there is none (or the document was not parsed). What a file holds, told apart before
    // it is read as one record or another: a project's groups are no application setting.
    std::vector<std::string> recordKeys() const;

    // The settings under "config", and inside the groups and lists of groups of its records,
    // whose names are no field of the record `info` (a misspelt "use_syslogg"), with the
    // line each stands on, in file order. A record read by a hand-written hook or holding a
    // union takes names this cannot tell, and is passed over whole. A choice field whose text is
    // none of its values (a misspelt or a newer build's "monochrom") is read as its default, which
    // the next write would put in its place: it is listed too, with that text.
    struct UnknownName {
        std::string name;  // with the groups above it: "log.use_syslogg", "filters[2].levl"
        int line = 0;
        std::string value;  // a choice field's text that is none of its values; empty for a name
    };
    std::vector<UnknownName> unknownNames(const reflection::RecordInfo& info) const;

    // Frees a libconfig document (the settings code's own documents use it too).
    struct Free {
        void operator()(config_t* config) const;
    };

private:
    bool readRecord(void* out, const reflection::RecordInfo& info) const;
    std::unique_ptr<config_t, Free> config_;
    std::unique_ptr<config_t, Free> withdrawn_;  // what a withdrawn parse had built
};

}  // namespace Mirn::Config
