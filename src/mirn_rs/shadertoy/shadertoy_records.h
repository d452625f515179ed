#pragma once
// The records of the Shadertoy site's shader API reply, read strictly: every field of every record
// met must be there and of its JSON kind, a repeated key or anything after the reply fails, keys of
// no field are skipped. Only the code of the first render pass is used (shadertoy_download.h); the
// rest is read so that a damaged reply fails as a whole. Texts are UTF-8 with the escapes resolved
// (zero bytes included); lists keep the reply's order.
//
// Error texts (each followed by " at line L column C", columns counted in bytes, except a failure
// of the byte stream, which carries the stream's own text): "invalid type: {found}, expected
// {expected}", "invalid value: integer `{n}`, expected i32", "invalid length {n}, expected struct X
// with N elements", "missing field `key`", "duplicate field `key`", "trailing characters",
// "trailing comma", and the JSON reader's syntax texts. Any thread; no shared state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Mirn::json {
class ByteSource;
}

namespace mirn_rs::shadertoy {

struct Sampler {
    std::string filter;
    std::string wrap;
    std::string vflip;  // texts as the site writes them ("true"), never truth values
    std::string srgb;
    std::string internal;
};

struct Input {
    int32_t id = 0;
    std::string src;
    std::string ctype;
    int32_t channel = 0;
    Sampler sampler;
};

struct Output {
    int32_t id = 0;
    int32_t channel = 0;
};

struct RenderPass {
    std::vector<Input> inputs;
    std::vector<Output> outputs;
    std::string code;  // GLSL of the pass
    std::string type;  // the kind of pass ("image", "buffer", ...), not looked at
};

struct ShadertoyShader {
    std::vector<RenderPass> renderpass;
};

// The key of the shader is "Shader", with its capital letter.
struct ShadertoyResponse {
    ShadertoyShader shader;
};

// Reads one reply from `body` as its bytes arrive, never holding the whole text: the records, or
// nothing with the reason in `error`. A reply that reads leaves `body` read to its end.
std::optional<ShadertoyResponse> parse_response(Mirn::json::ByteSource& body, std::string& error);

}  // namespace mirn_rs::shadertoy
