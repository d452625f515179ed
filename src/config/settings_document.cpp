// The five entry points of every settings record: a libconfig document per call, the root group
// "config", the writer options and the file (or memory) the text goes to.

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "config/config_text.h"
#include "config/settings_engine.h"
#include "platform/platform.h"
#include "utils/file.h"
#include "utils/log.h"

namespace Mirn::Config::detail {

namespace {

// Semicolon separators (2), colon assignment for groups (4) and for other settings (8); no
// automatic number conversion (1) and the opening brace on the line of its key (16 off).
// Another process searches the written text for "enable_crash_uploader:false;".
constexpr int kWriteOptions = CONFIG_OPTION_SEMICOLON_SEPARATORS | CONFIG_OPTION_COLON_ASSIGNMENT_FOR_GROUPS |
                              CONFIG_OPTION_COLON_ASSIGNMENT_FOR_NON_GROUPS;
static_assert(kWriteOptions == 14);
constexpr int kTabWidth = 4;

struct ConfigDeleter {
    void operator()(config_t* config) const {
        config_destroy(config);
        delete config;
    }
};
using ConfigPtr = std::unique_ptr<config_t, ConfigDeleter>;

ConfigPtr new_config() {
    auto* config = new config_t;
    config_init(config);
    return ConfigPtr(config);
}

void log_parse_error(const config_t* config, const RecordInfo& info, const char* fn, const char* where) {
    const char* file = config_error_file(config);
    const char* text = config_error_text(config);
    log_error(info.source, fn, -1, "%s:%s %s", file ? file : where, std::to_string(config_error_line(config)).c_str(),
              text ? text : "");
}

// The document holding the record under "config", ready to write; null after "Unable to save!".
ConfigPtr build_document(const void* value, bool all, const RecordInfo& info, const char* fn) {
    ConfigPtr config = new_config();
    std::unique_ptr<void, void (*)(void*)> defaults(info.create(), info.destroy);
    // A record with required fields is written without the compare bit at this level.
    const int flags = (all ? kAllFields : 0) | (info.strict ? kCompareDefaults : 0);
    // The root group stays even when every field is at its default, so that every file the
    // program writes loads back.
    if (!save_record(config_root_setting(config.get()), "config", value, defaults.get(), flags, info, true)) {
        log_error(info.source, fn, -1, "Unable to save!");
        return nullptr;
    }
    config_set_options(config.get(), kWriteOptions);
    config_set_tab_width(config.get(), kTabWidth);
    return config;
}

// The file's bytes; false when it cannot be opened or read whole.
bool read_document_text(const char* path, std::string* out) {
    FileHandle file(open_file(path, "rb"));
    if (!file.file) return false;
    if (::fseeko(file.file, 0, SEEK_END) != 0) return false;
    const off_t size = ::ftello(file.file);
    if (size < 0 || ::fseeko(file.file, 0, SEEK_SET) != 0) return false;
    out->resize(static_cast<size_t>(size));
    return std::fread(out->data(), 1, out->size(), file.file) == out->size() && std::fgetc(file.file) == EOF;
}

// Where a NUL byte stands in the text, as "line <n>"; empty when there is none. A text in memory
// ends at its first NUL, where the file reader finds a syntax error: the rest must not go unread.
std::string nul_byte_line(const std::string& text) {
    const size_t nul = text.find('\0');
    if (nul == std::string::npos) return {};
    return std::to_string(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n') + 1);
}

}  // namespace

bool load_document_file(const char* path, void* out, const RecordInfo& info) {
    // The file is read whole and parsed from memory. libconfig's own file reader refills its
    // scanner 8 KiB at a time and rescans the token under way from its start at every refill, so
    // one long run of blanks costs the square of its length: 16 MiB of spaces took 100 s, where
    // the same text from memory takes 0.2 s.
    std::string text;
    ConfigPtr config = new_config();
    if (!path || !read_document_text(path, &text)) {
        log_error(info.source, "load", -1, "Failed to load config file: %s", path ? path : "");
        log_error(info.source, "load", -1, "%s:0 file I/O error", path ? path : "");
        return false;
    }
    if (const std::string line = nul_byte_line(text); !line.empty()) {
        log_error(info.source, "load", -1, "Failed to load config file: %s", path);
        log_error(info.source, "load", -1, "%s:%s syntax error (a NUL byte)", path, line.c_str());
        return false;
    }
    if (!config_read_string(config.get(), text.c_str())) {
        log_error(info.source, "load", -1, "Failed to load config file: %s", path);
        log_parse_error(config.get(), info, "load", path);
        return false;
    }
    return lookup_record(config_root_setting(config.get()), "config", out, info.strict, info);
}

bool load_document_text(const char* text, void* out, const RecordInfo& info) {
    ConfigPtr config = new_config();
    if (!text || !config_read_string(config.get(), text)) {
        log_error(info.source, "loadFromMemory", -1, "Failed to load config from memory");
        log_parse_error(config.get(), info, "loadFromMemory", "<memory>");
        return false;
    }
    return lookup_record(config_root_setting(config.get()), "config", out, info.strict, info);
}

bool save_record_file(const char* path, const void* value, bool all, const RecordInfo& info) {
    ConfigPtr config = build_document(value, all, info, "save");
    if (!config) return false;
    // Replaced whole or not at all: a failed or interrupted save never loses the previous file.
    std::string text;
    write_config_text(config.get(), &text);
    Platform::ReplacingFile file;
    if (!path || file.open(path, info.owner_only ? 0600 : -1) != 0 || file.write(text.data(), text.size()) != 0 ||
        file.commit() != 0) {
        log_error(info.source, "save", -1, "Failed to save config to file: %s", path ? path : "");
        return false;
    }
    return true;
}

bool save_record_text(std::string* out, const void* value, bool all, const RecordInfo& info) {
    if (!out) return false;
    ConfigPtr config = build_document(value, all, info, "saveToMemory");
    if (!config) return false;
    // The same text as for files, formatted straight into memory (config/config_text.h):
    // libconfig's own stream writer took as long as building the document.
    write_config_text(config.get(), out);
    return true;
}

}  // namespace Mirn::Config::detail
