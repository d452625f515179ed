#pragma once
// The preprocessor every shader source passes through before it is compiled. On top of GLSL it
// gives "#for($i, start, end)" ... "#endfor" loops (bounds are integer literals or integer
// "#define"s of the same file) and "#include \"name\"" of embedded shader files. Every line is
// normalised: no indentation, no empty lines, runs of blanks become one space. All other text
// passes to the GLSL compiler unchanged.
//
// Malformed directives never fail the call: they become error lines in the output, which make
// the GLSL compile fail, so the numbered source printed on failure shows them in place.
// Pure text work on the calling thread.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Mirn {

// Included files nest at most this deep; deeper, or an include cycle, gives an error line.
inline constexpr int32_t kMaxShaderIncludeDepth = 16;

// `includes` gets the full path of every file included, before that file is preprocessed
// (nested includes after their parent). diskMode: included texts are read from the embedded
// table's full paths (a rebuild from edited sources) instead of from the table itself.
// fileName: the embedded name of the source itself, when it has one, so that a file including
// itself is caught as a cycle too.
std::string preprocess_shader(const std::string& source, std::vector<std::string>& includes, bool diskMode,
                              const char* fileName = nullptr);

// Logs each "\n"-separated piece as "%d: %s" (1-based) at error level.
void print_shader_source(const std::string& text);

// The steps of preprocess_shader, exposed for their own tests.
using ShaderDefines = std::unordered_map<std::string, int32_t>;

struct ShaderForLoop {
    std::optional<int32_t> start;
    std::optional<int32_t> end;
    std::string variable;
    std::vector<std::string> body;
};

// Text after "#define ": exactly "NAME VALUE" with a strict i32 VALUE registers NAME.
void add_preprocessor_define(const std::string& text, ShaderDefines& defines);
// Text after "#for": "(var, start, end)" with blanks anywhere; false on a syntax error.
bool init_preprocessor_for_loop(const std::string& text, const ShaderDefines& defines, ShaderForLoop& loop);
// Appends the body once per value in [start, end) with the variable replaced; false when the
// loop has no bounds or no variable.
bool expand_preprocessor_for_loop(const ShaderForLoop& loop, std::string& output);
// One or more decimal digits, optionally after one leading '-'.
bool is_integer_literal(const std::string& text);

}  // namespace Mirn
