// The five entry points of every settings record: a libconfig document per call, the root group
// "config", the writer options and the file (or memory) the text goes to; and the document that a
// caller reads once and takes records of (config/settings_document.h).

#include "config/settings_document.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "config/config_text.h"
#include "config/settings_engine.h"
#include "config/settings_feed.h"
#include "config/settings_read_cancel.h"
#include "platform/platform.h"
#include "utils/file.h"
#include "utils/log.h"

namespace Mirn::Config {

void SettingsDocument::Free::operator()(config_t* config) const {
    config_destroy(config);
    delete config;
}

namespace detail {

namespace {

// Semicolon separators (2), colon assignment for groups (4) and for other settings (8); no
// automatic number conversion (1) and the opening brace on the line of its key (16 off).
// Another process searches the written text for "enable_crash_uploader:false;".
constexpr int kWriteOptions = CONFIG_OPTION_SEMICOLON_SEPARATORS | CONFIG_OPTION_COLON_ASSIGNMENT_FOR_GROUPS |
                              CONFIG_OPTION_COLON_ASSIGNMENT_FOR_NON_GROUPS;
static_assert(kWriteOptions == 14);
constexpr int kTabWidth = 4;
// Read from the file between two looks at a withdrawal.
constexpr size_t kReadBlock = 4 << 20;

using ConfigPtr = std::unique_ptr<config_t, SettingsDocument::Free>;

ConfigPtr new_config() {
    auto* config = new config_t;
    config_init(config);
    return ConfigPtr(config);
}

// Who logs: the record being loaded, or the document code itself.
struct Teller {
    const char* source;
    const char* fn;
};

void log_parse_error(const config_t* config, const Teller& by, const char* where) {
    const char* file = config_error_file(config);
    const char* text = config_error_text(config);
    log_error(by.source, by.fn, -1, "%s:%s %s", file ? file : where, std::to_string(config_error_line(config)).c_str(),
              text ? text : "");
}

void log_read_failure(const Teller& by, const char* path, const std::string& why) {
    log_error(by.source, by.fn, -1, "Failed to load config file: %s", path);
    log_error(by.source, by.fn, -1, "%s:0 file I/O error (%s)", path, why.c_str());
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

// The file's bytes, read block by block; nothing (logged, unless withdrawn) when it is not a
// regular file or its size changed while it was read.
std::optional<SettingsText> read_text(const char* path, const Teller& by) {
    std::string why;
    const int fd = path ? open_regular_file(path, &why) : -1;
    if (fd < 0) {
        // (A share that answers only after the read was withdrawn is not reported.)
        if (!settings_read_cancelled()) log_read_failure(by, path ? path : "", path ? why : "no path");
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        if (!settings_read_cancelled()) log_read_failure(by, path, Platform::system_error_message(errno));
        return std::nullopt;
    }
    SettingsText text;
    text.path = path;
    text.size = static_cast<size_t>(size);
    text.bytes = std::make_unique_for_overwrite<char[]>(text.size + 1);
    size_t have = 0;
    // One byte past the size: a file that grew while it was read is not taken half.
    while (have <= text.size) {
        if (settings_read_cancelled()) return std::nullopt;
        const size_t want = std::min(kReadBlock, text.size + 1 - have);
        const ssize_t n = ::read(fd, text.bytes.get() + have, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (settings_read_cancelled()) return std::nullopt;
            log_read_failure(by, path, Platform::system_error_message(errno));
            return std::nullopt;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    if (settings_read_cancelled()) return std::nullopt;
    if (have != text.size) {
        log_read_failure(by, path, have < text.size ? "it shrank while it was read" : "it grew while it was read");
        return std::nullopt;
    }
    return text;
}

// The text parsed into a document; null (logged, unless withdrawn) when it does not parse. What a
// withdrawn parse had built goes to `withdrawn` when given (freed there, when its owner likes).
ConfigPtr parse_text(const char* text, size_t size, const char* where, const Teller& by, bool file,
                     ConfigPtr* withdrawn = nullptr) {
    ConfigPtr config = new_config();
    const FeedOutcome outcome = parse_settings_text(config.get(), text, size);
    switch (outcome.end) {
        case FeedOutcome::End::Parsed: return config;
        case FeedOutcome::End::Cancelled:
            if (withdrawn != nullptr) *withdrawn = std::move(config);
            return nullptr;
        case FeedOutcome::End::Refused:
            log_error(by.source, by.fn, -1, file ? "Failed to load config file: %s" : "Failed to load config from memory",
                      where);
            log_error(by.source, by.fn, -1, "%s:%d syntax error (%s)", where, outcome.line, outcome.refusal.c_str());
            return nullptr;
        case FeedOutcome::End::SyntaxError:
            log_error(by.source, by.fn, -1, file ? "Failed to load config file: %s" : "Failed to load config from memory",
                      where);
            log_parse_error(config.get(), by, where);
            return nullptr;
    }
    return nullptr;
}

// The record from a parsed document; a withdrawal while it is filled counts as a failure.
bool take_record(config_t* config, void* out, const RecordInfo& info) {
    const bool read = lookup_record(config_root_setting(config), "config", out, info.strict, info);
    return read && !settings_read_cancelled();
}

}  // namespace

bool load_document_file(const char* path, void* out, const RecordInfo& info) {
    const Teller by{info.source, "load"};
    const std::optional<SettingsText> text = read_text(path, by);
    if (!text) return false;
    ConfigPtr config = parse_text(text->bytes.get(), text->size, path, by, true);
    return config && take_record(config.get(), out, info);
}

bool load_document_text(const char* text, void* out, const RecordInfo& info) {
    const Teller by{info.source, "loadFromMemory"};
    if (!text) {
        log_error(by.source, by.fn, -1, "Failed to load config from memory");
        return false;
    }
    ConfigPtr config = parse_text(text, std::char_traits<char>::length(text), "<memory>", by, false);
    return config && take_record(config.get(), out, info);
}

bool save_record_file(const char* path, const void* value, bool all, const RecordInfo& info) {
    ConfigPtr config = build_document(value, all, info, "save");
    if (!config) return false;
    std::string text;
    write_config_text(config.get(), &text);
    return write_record_text(path, text, info);
}

bool write_record_text(const char* path, const std::string& text, const RecordInfo& info) {
    return write_record_text(path, text, info, {});
}

bool write_record_text(const char* path, const std::string& text, const RecordInfo& info,
                       const std::function<bool()>& beforeReplace) {
    // Replaced whole or not at all: a failed or interrupted save never loses the previous file.
    // A file of a record kept from others is made readable by its owner only; one that exists
    // keeps the mode its owner gave it. A file its owner made read-only, or that this user may
    // not write, is not replaced.
    Platform::ReplacingFile file;
    const Platform::ReplacingFile::ModeFor modeFor = Platform::ReplacingFile::ModeFor::newFileOnly;
    int error = path ? file.open(path, info.owner_only ? 0600 : -1, modeFor) : ENOENT;
    if (error == 0) error = file.write(text.data(), text.size());
    const int modeNotKept = file.modeNotKept();
    const int previousMode = file.previousMode(), newMode = file.newMode();
    if (error == 0 && beforeReplace && !beforeReplace()) return false;  // the copy goes with `file`
    if (error == 0) error = file.commit();
    if (error != 0) {
        const std::string why = !file.refusal().empty() ? (error == EACCES ? "permission denied: " : "") + file.refusal()
                                : error == EACCES     ? std::string("permission denied (the file or its folder is read-only)")
                                                      : Platform::system_error_message(error);
        log_error(info.source, "save", -1, "Failed to save config to file: %s", path ? path : "");
        if (!file.backup().empty()) {
            // An in-place write that could not be undone: the old bytes are only in the copy.
            log_error(info.source, "save", -1, "%s is damaged (%s); its previous bytes are kept in %s", path,
                      why.c_str(), file.backup().c_str());
            return false;
        }
        log_error(info.source, "save", -1, "%s is left as it was: %s", path ? path : "", why.c_str());
        return false;
    }
    if (modeNotKept != 0) {
        log_warn(info.source, "save", -1, "%s is saved, but its mode could not be kept at %04o: %s", path,
                 static_cast<unsigned>(newMode), Platform::system_error_message(modeNotKept).c_str());
    } else if (previousMode >= 0 && previousMode != newMode) {
        log_warn(info.source, "save", -1,
                 "%s was mode %04o and is written %04o: it holds a secret, which the group and others may not read",
                 path, static_cast<unsigned>(previousMode), static_cast<unsigned>(newMode));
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

}  // namespace detail

std::optional<SettingsText> SettingsDocument::read(const char* path) {
    return detail::read_text(path, detail::Teller{MIRN_SOURCE, "load"});
}

SettingsDocument SettingsDocument::parse(const SettingsText& text) {
    SettingsDocument document;
    document.config_ = detail::parse_text(text.bytes.get(), text.size, text.path.c_str(),
                                          detail::Teller{MIRN_SOURCE, "load"}, true, &document.withdrawn_);
    return document;
}

SettingsDocument SettingsDocument::load(const char* path) {
    const std::optional<SettingsText> text = read(path);
    return text ? parse(*text) : SettingsDocument();
}

SettingsDocument::SettingsDocument() = default;
SettingsDocument::~SettingsDocument() = default;
SettingsDocument::SettingsDocument(SettingsDocument&&) noexcept = default;
SettingsDocument& SettingsDocument::operator=(SettingsDocument&&) noexcept = default;

std::vector<std::string> SettingsDocument::recordKeys() const {
    std::vector<std::string> keys;
    if (!config_) return keys;
    const config_setting_t* record = config_setting_get_member(config_root_setting(config_.get()), "config");
    if (record == nullptr || !config_setting_is_group(record)) return keys;
    const int count = config_setting_length(record);
    for (int i = 0; i < count; ++i) {
        const config_setting_t* member = config_setting_get_elem(record, static_cast<unsigned int>(i));
        if (member != nullptr && config_setting_name(member) != nullptr) keys.emplace_back(config_setting_name(member));
    }
    return keys;
}

namespace {

// The text of a choice field that names none of its values (and is not the name its reader also
// takes for the last one); null for any other member.
const char* choice_not_known(const reflection::FieldInfo& field, const config_setting_t* member) {
    if (field.type != reflection::FieldType::Enum || field.enum_info == nullptr ||
        config_setting_type(member) != CONFIG_TYPE_STRING) {
        return nullptr;
    }
    const reflection::EnumInfo& info = *field.enum_info;
    const char* text = config_setting_get_string(member);
    if (text == nullptr) return nullptr;
    for (int32_t i = 0; i < info.count; ++i) {
        if (std::strcmp(text, info.names[i]) == 0) return nullptr;
    }
    return info.last_name != nullptr && std::strcmp(text, info.last_name) == 0 ? nullptr : text;
}

void collect_unknown_names(const config_setting_t* group, const reflection::RecordInfo& info, const std::string& above,
                           std::vector<SettingsDocument::UnknownName>* out) {
    using reflection::FieldType;
    for (int32_t i = 0; i < *info.field_count; ++i) {
        const reflection::FieldInfo& f = info.fields[i];
        if ((f.hooks && f.hooks->lookup) || (f.flags & reflection::kFieldUnion) || f.name == nullptr || f.name[0] == 0) {
            return;
        }
    }
    const int count = config_setting_length(group);
    for (int m = 0; m < count; ++m) {
        const config_setting_t* member = config_setting_get_elem(group, static_cast<unsigned int>(m));
        const char* name = member != nullptr ? config_setting_name(member) : nullptr;
        if (name == nullptr) continue;
        const reflection::FieldInfo* field = nullptr;
        for (int32_t i = 0; i < *info.field_count && field == nullptr; ++i) {
            if (std::strcmp(info.fields[i].name, name) == 0) field = &info.fields[i];
        }
        const std::string named = above + name;
        if (field == nullptr) {
            out->push_back({named, static_cast<int>(config_setting_source_line(member)), {}});
        } else if (const char* text = choice_not_known(*field, member)) {
            out->push_back({named, static_cast<int>(config_setting_source_line(member)), text});
        } else if (field->type == FieldType::Struct && field->record != nullptr && config_setting_is_group(member)) {
            collect_unknown_names(member, *field->record, named + ".", out);
        } else if (field->type == FieldType::Vector && field->element != nullptr &&
                   field->element->type == FieldType::Struct && field->element->record != nullptr &&
                   config_setting_is_list(member)) {
            const int elements = config_setting_length(member);
            for (int e = 0; e < elements; ++e) {
                const config_setting_t* element = config_setting_get_elem(member, static_cast<unsigned int>(e));
                if (element != nullptr && config_setting_is_group(element)) {
                    collect_unknown_names(element, *field->element->record, named + "[" + std::to_string(e) + "].", out);
                }
            }
        }
    }
}

}  // namespace

std::vector<SettingsDocument::UnknownName> SettingsDocument::unknownNames(const reflection::RecordInfo& info) const {
    std::vector<UnknownName> names;
    if (!config_) return names;
    const config_setting_t* record = config_setting_get_member(config_root_setting(config_.get()), "config");
    if (record != nullptr && config_setting_is_group(record)) collect_unknown_names(record, info, "", &names);
    return names;
}

bool SettingsDocument::readRecord(void* out, const reflection::RecordInfo& info) const {
    return config_ && detail::take_record(config_.get(), out, info);
}

}  // namespace Mirn::Config
