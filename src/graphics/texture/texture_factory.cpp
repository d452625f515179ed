/*
 * Answers image requests at once with a tiny placeholder and fills it in later. A request looks in
 * a cache of weak references, by path or by content hash, and on a miss pushes a decode job to the
 * GL worker. The job leaves its result in a locked list, and update() moves the loaded GL texture
 * into the placeholder's shared handle, so update() has to run regularly for images to appear.
 */
#include "graphics/texture/texture_factory.h"

#include <unordered_map>
#include <vector>

#include "graphics/gl/gl_async_worker.h"
#include "graphics/gl/global.h"
#include "utils/checked_cast.h"
#include "utils/mirn_assert.h"
#include "utils/murmur_hash.h"
#include "utils/mutex.h"
#include "utils/str.h"

namespace Mirn {
namespace {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

}  // namespace
namespace texture_factory_detail {
struct LoadedPath {
    Texture loaded;
    std::string path;
};
struct LoadedData {
    Texture loaded;
    uint64_t hash = 0;
    Bytes bytes;
};
// One texture made from bytes. The bytes stay with the entry so that a hit can be confirmed
// byte for byte: two images whose hashes collide get textures of their own.
struct HashEntry {
    Bytes bytes;
    std::weak_ptr<TextureHandle> texture;
};
}  // namespace texture_factory_detail
using texture_factory_detail::LoadedPath;
using texture_factory_detail::LoadedData;
using texture_factory_detail::HashEntry;
namespace {

bool same_bytes(const Bytes& stored, Slice<const uint8_t> bytes) {
    // The sizes come first because std::equal walks the stored length alone and would run past
    // shorter bytes.
    return stored->size() == bytes.size() && std::equal(stored->begin(), stored->end(), bytes.begin());
}

// The 1 x 1 transparent texture returned until the real image arrives.
Texture make_placeholder(TextureFilter filter, TextureWrap wrapS, TextureWrap wrapT) {
    Texture placeholder =
        Texture::createWithWrapST({1, 1}, TextureType::Tex2d, TextureFormat::RGBA, filter, wrapS, wrapT);
    const uint8_t transparent[4] = {0, 0, 0, 0};
    placeholder.upload({transparent, 4});
    return placeholder;
}

// The placeholder takes over the loaded GL texture and size; every holder sees the change.
void take_over(const std::shared_ptr<TextureHandle>& placeholder, const Texture& loaded) {
    // The shared handle stays the same object while its GL texture and size change, for example
    // from 1 x 1 to 640 x 480. Callers that stored the id or size must read them again after
    // update().
    placeholder->tex = std::move(loaded.handle()->tex);
    placeholder->width = loaded.width();
    placeholder->height = loaded.height();
}

}  // namespace

// Jobs keep raw pointers to the incoming lists. Holding this state on the heap keeps those
// addresses fixed when the factory is moved, and it must outlive the pushed jobs. The caches have
// no lock, so requests and update() belong on one thread.
struct TextureFactory::Impl {
    GlAsyncWorker* worker = nullptr;
    // Keyed by path alone: while a texture lives, later requests share it with the filter, wraps
    // and flip of the first.
    std::unordered_map<std::string, std::weak_ptr<TextureHandle>> pathCache;
    std::unordered_map<uint64_t, std::vector<HashEntry>> hashCache;
    size_t hashEntriesAfterSweep = 0;
    Mutex<std::vector<LoadedPath>> incomingTextureAndPaths{"TextureFactory::Impl::incomingTextureAndPaths"};
    Mutex<std::vector<LoadedData>> incomingTextureAndHashes{"TextureFactory::Impl::incomingTextureAndHashes"};

    // A load with no worker made for it is a programming error (a test engine without one).
    GlAsyncWorker& loader() {
        MIRN_ASSERT(worker->valid());
        return *worker;
    }

    // Drops the entries of released textures (and their bytes) once the cache has doubled.
    void sweepHashCache() {
        size_t entries = 0;
        for (auto& [hash, list] : hashCache) entries += list.size();
        // Starting from zero the first sweep runs at 16 entries; if 10 survive it, the next waits
        // for 36.
        if (entries < 2 * hashEntriesAfterSweep + 16) return;
        for (auto it = hashCache.begin(); it != hashCache.end();) {
            std::erase_if(it->second, [](const HashEntry& e) { return e.texture.expired(); });
            it = it->second.empty() ? hashCache.erase(it) : std::next(it);
        }
        hashEntriesAfterSweep = 0;
        for (auto& [hash, list] : hashCache) hashEntriesAfterSweep += list.size();
    }
};

namespace {

void load_path_job(Mutex<std::vector<LoadedPath>>* incoming, const std::string& path, Texture placeholder,
                   TextureFilter filter, TextureWrap wrapS, TextureWrap wrapT, bool flip) {
    const std::string fileName = replace_all(path, "%20", " ");
    Texture loaded = Texture::loadFromFile(fileName.c_str(), filter, wrapS, wrapT, flip);
    gl_finish();  // complete before the render thread's context samples it
    // Filed under the path as requested, not the name with spaces, because that is the cache key.
    // A failed load queues nothing and its placeholder stays transparent.
    if (loaded.valid()) incoming->lock()->push_back({std::move(loaded), path});
    (void)placeholder;  // held until here so the cache entry lives while the load runs
}

void load_data_job(const Bytes& bytes, Mutex<std::vector<LoadedData>>* incoming, uint64_t hash,
                   TextureDataType type, Texture placeholder, TextureFilter filter, TextureWrap wrapS,
                   TextureWrap wrapT, bool flip) {
    (void)placeholder;
    if (type != TextureDataType::EncodedImage) return;
    const int32_t length = MIRN_CAST(int32_t, bytes->size());
    Texture loaded = Texture::loadPngFromMemory({bytes->data(), length}, filter, wrapS, wrapT, flip);
    gl_finish();
    if (loaded.valid()) incoming->lock()->push_back({std::move(loaded), hash, bytes});
}

}  // namespace

TextureFactory::TextureFactory() = default;
TextureFactory::~TextureFactory() = default;
TextureFactory::TextureFactory(TextureFactory&&) noexcept = default;
TextureFactory& TextureFactory::operator=(TextureFactory&&) noexcept = default;

TextureFactory TextureFactory::create(GlAsyncWorker& worker) {
    TextureFactory factory;
    factory.impl_ = std::make_unique<Impl>();
    factory.impl_->worker = &worker;
    return factory;
}

Texture TextureFactory::instanceFromPath(const std::string& path, TextureFilter filter, TextureWrap wrapS,
                                         TextureWrap wrapT, bool flip) {
    if (path.empty()) return {};
    std::weak_ptr<TextureHandle>& entry = impl_->pathCache[path];
    if (auto alive = entry.lock()) return Texture(std::move(alive));
    Texture placeholder = make_placeholder(filter, wrapS, wrapT);
    // Cached before the job is pushed, so a second request during the load shares this placeholder
    // instead of loading again.
    entry = placeholder.handle();
    auto* incoming = &impl_->incomingTextureAndPaths;
    impl_->loader().push([incoming, path, placeholder, filter, wrapS, wrapT, flip] {
        load_path_job(incoming, path, placeholder, filter, wrapS, wrapT, flip);
    });
    return placeholder;
}

Texture TextureFactory::instanceFromData(Slice<const uint8_t> bytes, TextureDataType type, TextureFilter filter,
                                         TextureWrap wrapS, TextureWrap wrapT, bool flip) {
    const uint32_t count = MIRN_CAST(uint32_t, bytes.len);
    const uint64_t hash = murmur_hash64a(bytes.data, count, 0);
    std::vector<HashEntry>& entries = impl_->hashCache[hash];
    HashEntry* reuse = nullptr;
    for (HashEntry& e : entries) {
        if (!same_bytes(e.bytes, bytes)) continue;
        if (auto alive = e.texture.lock()) return Texture(std::move(alive));
        // Same content, but its texture was released: refilling this entry keeps one entry per
        // distinct content.
        reuse = &e;
    }
    Texture placeholder = make_placeholder(filter, wrapS, wrapT);
    // The worker may run after the caller's bytes are gone. The entry and the job share this one
    // copy.
    auto copy = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
    if (reuse) {
        reuse->bytes = copy;
        reuse->texture = placeholder.handle();
    } else {
        entries.push_back({copy, placeholder.handle()});
        // The new entry survives the sweep because the local placeholder still holds its handle.
        impl_->sweepHashCache();
    }
    auto* incoming = &impl_->incomingTextureAndHashes;
    impl_->loader().push([copy, incoming, hash, type, placeholder, filter, wrapS, wrapT, flip] {
        load_data_job(copy, incoming, hash, type, placeholder, filter, wrapS, wrapT, flip);
    });
    return placeholder;
}

void TextureFactory::update() {
    {
        auto incoming = impl_->incomingTextureAndPaths.lock();
        for (const LoadedPath& item : *incoming) {
            auto it = impl_->pathCache.find(item.path);
            if (it == impl_->pathCache.end()) continue;
            if (auto placeholder = it->second.lock()) take_over(placeholder, item.loaded);
        }
        incoming->clear();  // loads nobody waits for any more die here with their GL textures
    }
    {
        auto incoming = impl_->incomingTextureAndHashes.lock();
        for (const LoadedData& item : *incoming) {
            auto it = impl_->hashCache.find(item.hash);
            if (it == impl_->hashCache.end()) continue;
            for (const HashEntry& e : it->second) {
                // Equal pointers settle the common case cheaply. Contents are compared otherwise,
                // since a refilled entry holds a different copy of the same bytes.
                if (e.bytes != item.bytes && *e.bytes != *item.bytes) continue;
                if (auto placeholder = e.texture.lock()) take_over(placeholder, item.loaded);
                break;
            }
        }
        incoming->clear();
    }
}

// Textures already handed out live on. A load still running finds no entry in update() and is
// dropped, unless its path has been requested again.
void TextureFactory::clearPathCache() { impl_->pathCache.clear(); }

void TextureFactory::destroy() { impl_.reset(); }

}  // namespace Mirn
