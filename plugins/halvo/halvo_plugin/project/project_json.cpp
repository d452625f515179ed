#include <cstdio>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "plugins/halvo/halvo_plugin/project/project.h"

namespace Mirn::halvo_plugin {
namespace {

using json::Cursor;
using json::Token;

bool invalid_type(Cursor& c, const char* expected) {
    return c.fail("invalid type: " + Cursor::describe(c.peek()) + ", expected " + expected);
}

bool read_string(Cursor& c, std::string& out) {
    const Token* t = c.peek();
    if (t == nullptr) return c.failed() || c.fail("EOF while parsing a value");
    if (t->kind != Token::Kind::String) return invalid_type(c, "a string");
    out = c.take().text;
    return true;
}

// Reads the elements of an array with `element` until its end; `expected` names the array in a
// type error.
template <typename Element>
bool read_elements(Cursor& c, const char* expected, Element&& element) {
    const Token* t = c.peek();
    if (t == nullptr) return c.failed() || c.fail("EOF while parsing a value");
    if (t->kind != Token::Kind::BeginArray) return invalid_type(c, expected);
    c.take();
    for (;;) {
        t = c.peek();
        if (t == nullptr) return c.failed() || c.fail("EOF while parsing a list");
        if (t->kind == Token::Kind::EndArray) break;
        if (!element(t)) return false;
    }
    c.take();
    return true;
}

bool read_bytes(Cursor& c, std::vector<uint8_t>& out) {
    return read_elements(c, "a sequence", [&](const Token* t) {
        if (t->kind != Token::Kind::Unsigned) return invalid_type(c, "u8");
        if (t->unsignedValue > 255) {
            return c.fail("invalid value: integer `" + std::to_string(t->unsignedValue) + "`, expected u8");
        }
        out.push_back(static_cast<uint8_t>(c.take().unsignedValue));
        return true;
    });
}

bool read_file(Cursor& c, ProjectFile& file) {
    const Token* t = c.peek();
    if (t == nullptr) return c.failed() || c.fail("EOF while parsing a value");
    if (t->kind != Token::Kind::BeginArray) return invalid_type(c, "a tuple of size 2");
    c.take();
    size_t n = 0;
    for (;;) {
        t = c.peek();
        if (t == nullptr) return c.failed() || c.fail("EOF while parsing a list");
        if (t->kind == Token::Kind::EndArray) break;
        if (n == 2) return c.fail("trailing characters: a file entry has 2 elements");
        if (!(n == 0 ? read_bytes(c, file.content) : read_string(c, file.path))) return false;
        ++n;
    }
    if (n != 2) return c.fail("invalid length " + std::to_string(n) + ", expected a tuple of size 2");
    c.take();
    return true;
}

bool read_files(Cursor& c, std::vector<ProjectFile>& files) {
    return read_elements(c, "a sequence", [&](const Token*) {
        ProjectFile file;
        if (!read_file(c, file)) return false;
        files.push_back(std::move(file));
        return true;
    });
}

bool read_object(Cursor& c, Project& project) {
    c.take();
    bool have[3] = {false, false, false};
    for (;;) {
        const Token* t = c.peek();
        if (t == nullptr) return c.failed() || c.fail("EOF while parsing an object");
        if (t->kind == Token::Kind::EndObject) break;
        const std::string key = c.take().text;
        int field = key == "remote_streamer" ? 0 : key == "project" ? 1 : key == "other_files" || key == "plugins" ? 2 : -1;
        if (field < 0) {
            if (!c.skip()) return false;
            continue;
        }
        static constexpr const char* kNames[] = {"remote_streamer", "project", "other_files"};
        if (have[field]) return c.fail(std::string("duplicate field `") + kNames[field] + "`");
        have[field] = true;
        const bool ok = field == 0   ? read_string(c, project.remoteStreamer)
                        : field == 1 ? read_string(c, project.project)
                                     : read_files(c, project.otherFiles);
        if (!ok) return false;
    }
    c.take();
    static constexpr const char* kNames[] = {"remote_streamer", "project", "other_files"};
    for (int i = 0; i < 3; ++i)
        if (!have[i]) return c.fail(std::string("missing field `") + kNames[i] + "`");
    return true;
}

bool read_array(Cursor& c, Project& project) {
    c.take();
    size_t n = 0;
    for (;;) {
        const Token* t = c.peek();
        if (t == nullptr) return c.failed() || c.fail("EOF while parsing a list");
        if (t->kind == Token::Kind::EndArray) break;
        if (n == 3) return c.fail("invalid length 4, expected struct Project with 3 elements");
        const bool ok = n == 0 ? read_string(c, project.remoteStreamer)
                        : n == 1 ? read_string(c, project.project)
                                 : read_files(c, project.otherFiles);
        if (!ok) return false;
        ++n;
    }
    if (n != 3) return c.fail("invalid length " + std::to_string(n) + ", expected struct Project with 3 elements");
    c.take();
    return true;
}

}  // namespace

std::string project_json(const Project& project) {
    std::string out;
    json::TextWriter w(out);
    w.beginObject();
    w.key("remote_streamer");
    w.string(project.remoteStreamer);
    w.key("project");
    w.string(project.project);
    w.key("other_files");
    w.beginArray();
    for (const ProjectFile& file : project.otherFiles) {
        w.beginArray();
        w.beginArray();
        for (const uint8_t byte : file.content) w.unsignedInt(byte);
        w.endArray();
        w.string(file.path);
        w.endArray();
    }
    w.endArray();
    w.endObject();
    return out;
}

std::optional<Project> read_project_json(std::string_view text, std::string* error) {
    Cursor c(text);
    Project project;
    const Token* t = c.peek();
    bool ok = false;
    if (t == nullptr) {
        ok = c.failed() ? false : c.fail("EOF while parsing a value");
    } else if (t->kind == Token::Kind::BeginObject) {
        ok = read_object(c, project);
    } else if (t->kind == Token::Kind::BeginArray) {
        ok = read_array(c, project);
    } else {
        ok = invalid_type(c, "struct Project");
    }
    if (ok) ok = c.finish();
    if (!ok) {
        if (error != nullptr) *error = c.errorWithPosition();
        return std::nullopt;
    }
    return project;
}

Project default_project() { return Project{kDefaultProjectRemoteStreamer, default_project_text(), {}}; }

}  // namespace Mirn::halvo_plugin
