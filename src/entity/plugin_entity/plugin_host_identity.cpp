// Host functions: the instance's identity, the images, fonts and shaders it hands the host for
// later drawing, borrowed GL textures, the GL loader, stream textures, image and shutdown
// callbacks and the window title. Every table belongs to the calling entity.

#include <cstring>

#include "engine/engine.h"
#include "entity/entity_mixins.h"
#include "entity/plugin_entity/plugin_api_state.h"
#include "entity/plugin_entity/plugin_call_context.h"
#include "entity/plugin_entity/plugin_entity.h"
#include "entity/plugin_entity/plugin_host_detail.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/gl/global.h"
#include "modules/video_capture/stream_transfer_settings.h"
#include "modules/video_capture/video_capture.h"
#include "scene/entity_reference.h"
#include "sync/image_transfer_api.h"
#include "utils/log.h"

namespace Mirn::plugin_host {

namespace {

// The one entity test of the functions in this file that use the tables: null means no plug-in
// entity is being called, and they then return without effect.
PluginApiState* state() {
    PluginEntity* entity = caller();
    return entity != nullptr ? &entity->apiState() : nullptr;
}

// Host format and bytes per pixel of an image pixel format; false for anything else.
bool image_format(int32_t format, TextureFormat* out, int32_t* bytesPerPixel) {
    // The outputs are written only for a known format; for others they keep what they held.
    switch (format) {
    case 0: *out = TextureFormat::RGBA; *bytesPerPixel = 4; return true;
    case 1: *out = TextureFormat::BGRA; *bytesPerPixel = 4; return true;
    case 2: *out = TextureFormat::RGB; *bytesPerPixel = 3; return true;
    default: return false;
    }
}

}  // namespace

bool instance_uuid(void* dst) {
    if (dst == nullptr) return false;
    PluginEntity* entity = caller();
    // Without an entity or its settings, a default-constructed id is written and the result is
    // still true; only a null destination gives false.
    Uuid id;
    if (entity != nullptr && entity->getSettings() != nullptr) id = entity->getSettings()->uuid;
    // A byte copy, as nothing is known about the alignment of the destination. It must have room
    // for the whole Uuid.
    std::memcpy(dst, &id, sizeof id);
    return true;
}

void register_image_callback(const char* key, void (*callback)(MirnPluginImageCallbackData*), void* user) {
    PluginApiState* s = state();
    if (s == nullptr || key == nullptr) return;
    // Each registration gets a record and a mutex of its own, held by a shared pointer. The fields
    // are filled under the lock before the record joins the list, so it is complete once it can be
    // found there. Registering the same key twice leaves two records.
    auto record = std::make_shared<Mutex<RegisteredImageCallback>>("PluginApiState::registeredImageCallback");
    {
        auto locked = record->lock();
        locked->filter = key;
        locked->callback = callback;
        locked->userData = user;
    }
    s->imageCallbacks.push_back(std::move(record));
}

void noop() {}

void register_shutdown_callback(void (*callback)(void*), void* user) {
    PluginApiState* s = state();
    if (s == nullptr) return;
    auto record = std::make_shared<Mutex<RegisteredShutdownCallback>>("PluginApiState::registeredShutdownCallback");
    {
        auto locked = record->lock();
        locked->callback = callback;
        locked->userData = user;
    }
    // Appended in the order of registration, without looking for duplicates.
    s->shutdownCallbacks.push_back(std::move(record));
}

void plugin_upload_image(uint32_t id, const MirnPluginImage* image) {
    // Zeroed options select format 0 (RGBA, 4 bytes per pixel), a mipmapped texture and an image
    // that is not opaque.
    const MirnPluginImageOptions rgba{};
    plugin_upload_image_ex(id, image, &rgba);
}

// Works in three stages: reject bad formats and sizes, create or reuse the texture under the id,
// then check the data against the size before uploading. Failures are logged, not returned, since
// the function has no result.
void plugin_upload_image_ex(uint32_t id, const MirnPluginImage* image, const MirnPluginImageOptions* options) {
    PluginApiState* s = state();
    if (s == nullptr || image == nullptr || options == nullptr) return;
    TextureFormat format = TextureFormat::Invalid;
    int32_t bytesPerPixel = 0;
    // A format outside the enumeration makes nothing (a caller's contract violation).
    if (!image_format(options->format, &format, &bytesPerPixel)) {
        MIRN_LOG_WARN("Image (%u) has an unknown pixel format %d", id, options->format);
        return;
    }
    if (image->width <= 0 || image->height <= 0) {
        MIRN_LOG_WARN("Image (%u) has no pixels (%d x %d)", id, image->width, image->height);
        return;
    }
    const TextureFilter filter = options->single_level != 0 ? TextureFilter::Linear : TextureFilter::Mipmap;
    // A reference into the table, so assigning to it replaces the entity's texture in place. A new
    // id gets an empty entry here.
    Texture& texture = s->images[id];
    // An image of unchanged size and filter reuses its texture, which makes repeated uploads of,
    // say, a changing picture cheap. The filter counts because it is fixed when the texture is
    // created.
    if (!texture.valid() || texture.width() != image->width || texture.height() != image->height ||
        texture.filter() != filter) {
        texture = Texture::create({image->width, image->height}, TextureType::Tex2d, format, filter,
                                  TextureWrap::ClampToEdge);
    }
    if (image->size < 0) {
        MIRN_LOG_WARN("Image (%d) size is negative", static_cast<int32_t>(id));
        return;
    }
    // Widened before multiplying: 30000 x 30000 at 4 bytes is 3600000000, too much for 32 bits.
    // Rows must be packed without padding, so 5 x 2 in RGB is exactly 30 bytes.
    const int64_t expected = static_cast<int64_t>(image->width) * image->height * bytesPerPixel;
    if (image->size != expected || image->data == nullptr || !texture.valid()) {
        MIRN_LOG_WARN("Image (%u) holds %d bytes, %lld expected for %d x %d; not uploaded", id, image->size,
                      static_cast<long long>(expected), image->width, image->height);
        return;
    }
    // The texture keeps its format when only the format changed: upload what fits it.
    if (texture.format() != format && !(texture.format() == TextureFormat::BGRA && format == TextureFormat::RGBA) &&
        !(texture.format() == TextureFormat::RGBA && format == TextureFormat::BGRA)) {
        // RGBA and BGRA may replace each other because both take 4 bytes per pixel. RGB data for
        // an RGBA texture stops here, and the earlier picture stays.
        MIRN_LOG_WARN("Image (%u) keeps its earlier pixel format; not uploaded", id);
        return;
    }
    texture.upload(Slice<const uint8_t>(static_cast<const uint8_t*>(image->data), image->size));
    // Must follow the upload, as the smaller levels are computed from the full-size one; without
    // it, a reduced image would still show old pixels.
    if (filter == TextureFilter::Mipmap) texture.generateMipmaps();
    // Reached only after an upload, so a rejected image leaves the earlier mark alone.
    // im_draw_add_image reads this set to choose between opaque and blended drawing.
    if (options->opaque != 0) s->opaqueImages.insert(id);
    else s->opaqueImages.erase(id);
}

void upload_font(uint32_t id, float pixelSize, const void* const* ttfData, const int32_t* ttfSizes,
                 const MirnPluginFontRange* const* ranges) {
    PluginApiState* s = state();
    if (s == nullptr || ttfData == nullptr || ttfSizes == nullptr || ranges == nullptr) return;
    std::vector<ImDrawTtfData> buffers;
    std::vector<std::vector<ImDrawCodePointRange>> rangeLists;
    // The three arrays run in parallel and carry no count: the first null data pointer,
    // non-positive size or null range list ends them. Data is tested first, so with a null at its
    // end the other two arrays need no terminator.
    for (size_t i = 0; ttfData[i] != nullptr && ttfSizes[i] > 0 && ranges[i] != nullptr; ++i) {
        buffers.push_back({static_cast<const uint8_t*>(ttfData[i]), ttfSizes[i]});
        std::vector<ImDrawCodePointRange> list;
        // A range with 0 at either end closes the list, so code point 0 cannot be part of a range.
        for (const MirnPluginFontRange* r = ranges[i]; r->first != 0 && r->last != 0; ++r) list.push_back({r->first, r->last});
        rangeLists.push_back(std::move(list));
    }
    std::vector<Slice<const ImDrawCodePointRange>> rangeSlices;
    // The slices point into rangeLists, which therefore has to stay alive and unchanged until the
    // font has been created.
    for (const auto& list : rangeLists) rangeSlices.emplace_back(list);
    s->fonts[id] = ImDrawFont::createFromMultipleTtf(Slice<const ImDrawTtfData>(buffers),
                                                     Slice<const Slice<const ImDrawCodePointRange>>(rangeSlices),
                                                     pixelSize);
}

bool upload_shader(uint32_t id, const char* code) {
    PluginApiState* s = state();
    if (s == nullptr || code == nullptr) return false;
    ImDrawShader shader = ImDrawShader::create(code);
    // The shader is stored only once it is known to be valid, so after a failed upload the one
    // already under this id stays in use.
    if (!shader.valid()) return false;
    s->shaders[id] = std::move(shader);
    return true;
}

void register_gl_texture(uint32_t id, uint32_t glTexture) {
    PluginApiState* s = state();
    if (s == nullptr) return;
    // Borrowed: the handle never deletes the name.
    s->opaqueImages.erase(id);  // a texture of the plug-in's own: nothing known of its alpha
    s->images[id] = Texture::fromExisting({1, 1}, glTexture, TextureType::Tex2d, TextureFormat::RGBA, TextureFilter::Linear);
}

// A plug-in may load its functions this way or with a loader library of its own (glad, GLEW,
// libepoxy); the host does not rely on which: every draw call of a plug-in entity is taken as GL
// calls of its own (PluginEntity::doDraw).
const void* gl_loader() { return gl_proc_address_loader(); }

VideoCaptureBase* stream_capture(const char* entityReference, uint32_t streamId, HasVideoCaptures** videosOut,
                                 Entity** entityOut) {
    if (entityReference == nullptr) return nullptr;
    Entity* found = find_entity_by_reference(entityReference, caller(),
                                             [](Entity* e) { return dynamic_cast<HasVideoCaptures*>(e) != nullptr; });
    // A dynamic_cast of null gives null, so the test below covers both an unresolved reference and
    // an entity without video captures.
    auto* videos = dynamic_cast<HasVideoCaptures*>(found);
    if (videos == nullptr) return nullptr;
    // Both outputs are set before the capture is looked up, so they can be filled although the
    // function returns null; stream_transfer tests the capture first.
    if (videosOut != nullptr) *videosOut = videos;
    if (entityOut != nullptr) *entityOut = found;
    return videos->getVideoCaptureByStreamId(static_cast<int32_t>(streamId));
}

// Goes from reference to capture, then to the stream settings with the capture's id, then to the
// image transfer. The fields are filled together at the end, so a caller need test only one of
// them.
StreamTransfer stream_transfer(const char* entityReference, uint32_t streamId) {
    StreamTransfer out;
    HasVideoCaptures* videos = nullptr;
    Entity* found = nullptr;
    VideoCaptureBase* capture = stream_capture(entityReference, streamId, &videos, &found);
    if (capture == nullptr) return out;
    for (Config::PanoramaVideoStream* stream : videos->getStreams()) {
        if (stream == nullptr || stream->id != capture->streamId()) continue;
        ImageTransferApi* transfer = capture->imageTransfer(*stream);
        // The first stream with a matching id decides; without a transfer the search ends rather
        // than trying later entries.
        if (transfer == nullptr) return out;
        out.entity = found;
        out.capture = capture;
        out.stream = stream;
        out.transfer = transfer;
        return out;
    }
    return out;
}

bool stream_texture(const char* entityReference, uint32_t streamId, int32_t* glTexture) {
    PluginApiState* s = state();
    if (glTexture == nullptr || s == nullptr) return false;
    const StreamTransfer found = stream_transfer(entityReference, streamId);
    if (found.transfer == nullptr) return false;
    Texture texture = found.transfer->texture(stream_transfer_settings(*found.stream), 0);
    // The output is written only past this point, so on false the plug-in's variable is unchanged.
    if (!texture.valid()) return false;
    *glTexture = static_cast<int32_t>(texture.id());
    s->frameTextures.push_back(std::move(texture));  // valid until the next update
    return true;
}

void set_window_title(const char* title) {
    Engine* engine = caller_engine();
    if (engine != nullptr) engine->setWindowTitle(title);
}

}  // namespace Mirn::plugin_host
