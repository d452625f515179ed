/*
 * Flattens one shader source into the text for the GLSL compiler: it inlines #include files,
 * unrolls #for blocks and notes integer #define lines for use as loop bounds. preprocess() walks
 * the lines and include_file() calls it again for included text, with Run carrying the include
 * list and the stack of open files across the levels. A malformed #for or #include does not stop
 * the run; an error text takes its place in the output, where it is not GLSL and so surfaces when
 * the stage is compiled.
 */
#include "graphics/shader/shader_preprocessor.h"

#include <algorithm>
#include <cctype>

#include "mirn_resources/embedded_files.h"
#include "utils/checked_cast.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn {

namespace {

struct Run {
    std::vector<std::string>& includes;
    bool diskMode;
    std::vector<std::string> stack;  // names of the files being preprocessed, outermost first
};

void preprocess(const std::string& source, Run& run, std::string& output);

bool starts_at(const std::string& line, size_t pos, const char* word) {
    return line.compare(pos, std::char_traits<char>::length(word), word) == 0;
}

// The text of an included file, or an error text (no line break) in its place.
void include_file(const std::string& line, Run& run, std::string& output) {
    const std::string target = line.size() > 8 ? trim(line.c_str() + 8) : std::string();
    if (target.size() < 2 || target.front() != '"' || target.back() != '"') {
        output += "Error reading shader include: Missing \" in filepath";
        return;
    }
    const std::string name = target.substr(1, target.size() - 2);
    // Looks at the open files alone, so two includes of one file side by side are no cycle and
    // insert its text twice.
    if (std::find(run.stack.begin(), run.stack.end(), name) != run.stack.end()) {
        output += "error: #include cycle through \"" + name + "\"\n";
        return;
    }
    if (MIRN_CAST(int32_t, run.stack.size()) >= kMaxShaderIncludeDepth) {
        output += format_string("error: #include deeper than %d files at \"%s\"\n", kMaxShaderIncludeDepth, name.c_str());
        return;
    }
    EmbeddedShader shader{};
    std::string text;
    if (!run.diskMode) {
        // Our own sources name only files that are built in; anything else is our bug.
        shader = load_embedded_shader(name.c_str());
        text = shader.source;
    } else if (!find_embedded_shader(name.c_str(), &shader)) {
        // A developer's edited source may name a file the program was not built with.
        output += "Error reading shader: " + name;
        return;
    } else if (!read_file_to_string(shader.full_path, text)) {
        output += std::string("Error reading shader: ") + shader.full_path;
        // The run goes on with empty text, so the path that could not be read is still reported in
        // includes.
        text.clear();
    }
    run.includes.push_back(shader.full_path);
    run.stack.push_back(name);
    preprocess(text, run, output);
    run.stack.pop_back();
}

void preprocess(const std::string& source, Run& run, std::string& output) {
    ShaderDefines defines;  // per file: defines never cross an include in either direction
    ShaderForLoop loop;
    bool loopOpen = false;
    for (const std::string& piece : split(source.c_str(), '\n')) {
        const std::string line = trim(piece.c_str());
        if (line.empty()) continue;
        if (line[0] == '#') {
            if (starts_at(line, 1, "define ")) {
                // No continue follows: the line is noted as a possible loop bound and also passed
                // on, since the GLSL compiler needs it too.
                add_preprocessor_define(line.substr(8), defines);
            } else if (starts_at(line, 1, "for")) {
                if (loopOpen) {
                    output += "error: Can't use nested #for loops in preprocessor\n";
                } else if (init_preprocessor_for_loop(line.substr(4), defines, loop)) {
                    loopOpen = true;
                } else {
                    output += "error: #for syntax error\n";
                }
                continue;
            } else if (starts_at(line, 1, "endfor")) {
                if (!loopOpen) {
                    output += "error: #endfor with no previus #for\n";
                } else if (!expand_preprocessor_for_loop(loop, output)) {
                    output += "error: #endfor syntax error\n";
                }
                loop = ShaderForLoop{};
                loopOpen = false;
                continue;
            } else if (starts_at(line, 1, "include")) {
                if (loopOpen) {
                    // One expansion per iteration or one in all is ambiguous; say so at the line.
                    output += "error: Can't use #include inside a #for loop\n";
                } else {
                    include_file(line, run, output);
                }
                continue;
            }
        }
        if (loopOpen) {
            loop.body.push_back(line);
        } else {
            output += line;
            output += '\n';
        }
    }
    // The loop is local to this call, so an #endfor in another file cannot close it; the held body
    // lines are dropped.
    if (loopOpen) output += "error: No matching #endfor found\n";
}

// A bound is an integer literal or the name of an integer define seen earlier in the same file:
// after "#define N 8", N gives 8. Expressions are not evaluated, so N-1 is looked up as a name and
// refused.
bool parse_bound(const std::string& text, const ShaderDefines& defines, std::optional<int32_t>& out) {
    if (is_integer_literal(text)) {
        int32_t value = 0;
        if (!parse_i32(text, &value)) return false;  // out of the i32 range
        out = value;
        return true;
    }
    const auto it = defines.find(text);
    if (it == defines.end()) return false;
    out = it->second;
    return true;
}

}  // namespace

// The handles put the requester's define lines at the top of source, so those can bound loops in
// this file but not in the ones it includes.
std::string preprocess_shader(const std::string& source, std::vector<std::string>& includes, bool diskMode,
                              const char* fileName) {
    Run run{includes, diskMode, {}};
    if (fileName) run.stack.push_back(fileName);
    std::string output;
    preprocess(source, run, output);
    return output;
}

void print_shader_source(const std::string& text) {
    const std::vector<std::string> lines = split(text.c_str(), '\n');
    const int32_t count = MIRN_CAST(int32_t, lines.size());
    for (int32_t i = 0; i < count; ++i) MIRN_LOG_ERROR("%d: %s", i + 1, lines[static_cast<size_t>(i)].c_str());
}

// "N 4" is recorded, and a later define of N replaces it; "USE_FOG" and "N 4 // count" do not
// split into two pieces and are ignored here.
void add_preprocessor_define(const std::string& text, ShaderDefines& defines) {
    const std::vector<std::string> pieces = split(text.c_str(), ' ');
    int32_t value = 0;
    if (pieces.size() == 2 && parse_i32(pieces[1], &value)) defines[pieces[0]] = value;
}

// The text "( i, 0, N )" is squeezed to "(i,0,N)" and gives the variable i, start 0 and the value
// of N as end. The result is built aside and moved at the end, so a refused header leaves loop
// untouched.
bool init_preprocessor_for_loop(const std::string& text, const ShaderDefines& defines, ShaderForLoop& loop) {
    std::string compact;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
    if (compact.size() < 2 || compact.front() != '(' || compact.back() != ')') return false;
    const std::vector<std::string> parts = split(compact.substr(1, compact.size() - 2).c_str(), ',');
    if (parts.size() != 3) return false;
    ShaderForLoop parsed;
    if (!parse_bound(parts[1], defines, parsed.start) || !parse_bound(parts[2], defines, parsed.end)) return false;
    parsed.variable = parts[0];
    loop = std::move(parsed);
    return true;
}

// The end is exclusive: start 0 and end 3 repeat the body with 0, 1 and 2. When start is not below
// end nothing is written and the result is still true. An empty variable name is refused here
// because the header parser does not check for it.
bool expand_preprocessor_for_loop(const ShaderForLoop& loop, std::string& output) {
    if (!loop.start || !loop.end || loop.variable.empty()) return false;
    for (int64_t v = *loop.start; v < *loop.end; ++v) {
        const std::string value = std::to_string(v);
        for (const std::string& line : loop.body) {
            output += replace_all(line, loop.variable, value);
            output += '\n';
        }
    }
    return true;
}

// Accepts "7" and "-12"; refuses "", "-", "+3" and "1.5". The range is not looked at, which
// parse_bound() leaves to parse_i32().
bool is_integer_literal(const std::string& text) {
    const size_t first = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (text.size() <= first) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(first), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace Mirn
