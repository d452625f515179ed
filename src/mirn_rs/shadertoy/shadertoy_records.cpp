#include "mirn_rs/shadertoy/shadertoy_records.h"

#include "codec/record.h"

namespace Mirn::records {

using namespace mirn_rs::shadertoy;

template <>
struct Description<Sampler> {
    using T = Sampler;
    static constexpr std::string_view name = "Sampler";
    static constexpr auto fields = std::tuple{field("filter", &T::filter), field("wrap", &T::wrap), field("vflip", &T::vflip),
                                              field("srgb", &T::srgb), field("internal", &T::internal)};
};

template <>
struct Description<Input> {
    using T = Input;
    static constexpr std::string_view name = "Input";
    static constexpr auto fields = std::tuple{field("id", &T::id), field("src", &T::src), field("ctype", &T::ctype),
                                              field("channel", &T::channel), field("sampler", &T::sampler)};
};

template <>
struct Description<Output> {
    using T = Output;
    static constexpr std::string_view name = "Output";
    static constexpr auto fields = std::tuple{field("id", &T::id), field("channel", &T::channel)};
};

template <>
struct Description<RenderPass> {
    using T = RenderPass;
    static constexpr std::string_view name = "RenderPass";
    static constexpr auto fields = std::tuple{field("inputs", &T::inputs), field("outputs", &T::outputs),
                                              field("code", &T::code), field("type", &T::type)};
};

template <>
struct Description<ShadertoyShader> {
    using T = ShadertoyShader;
    static constexpr std::string_view name = "ShadertoyShader";
    static constexpr auto fields = std::tuple{field("renderpass", &T::renderpass)};
};

template <>
struct Description<ShadertoyResponse> {
    using T = ShadertoyResponse;
    static constexpr std::string_view name = "ShadertoyResponse";
    static constexpr auto fields = std::tuple{field("Shader", &T::shader)};
};

}  // namespace Mirn::records

namespace mirn_rs::shadertoy {

std::optional<ShadertoyResponse> parse_response(Mirn::json::ByteSource& body, std::string& error) {
    error.clear();
    return Mirn::records::from_json_stream<ShadertoyResponse>(body, &error, Mirn::records::ErrorPlace::Appended);
}

}  // namespace mirn_rs::shadertoy
