#pragma once
// Withdrawing a settings read that has become moot. A thread that reads a settings file for a
// request that can be withdrawn (a project open that a newer one supersedes, or the quit) holds a
// SettingsReadCancel over the read. The read looks at the flag between the blocks it reads from
// the file, at every refill of libconfig's scanner and for every 8 KiB of text the stream to it
// goes through (comments and blanks included, which refill nothing), and at every record and every
// few thousand vector elements it fills, and gives up as soon as it finds it set: the load fails
// and says nothing (the requester no longer wants it). libconfig's own API has no such hook; the
// scanner's refills come through a stream of ours (config/settings_feed.h).
//
// Any thread. The scope is the calling thread's own and nests (the innermost flag counts).

#include <atomic>

namespace Mirn::Config {

class SettingsReadCancel {
public:
    explicit SettingsReadCancel(const std::atomic<bool>& cancelled);
    ~SettingsReadCancel();
    SettingsReadCancel(const SettingsReadCancel&) = delete;
    SettingsReadCancel& operator=(const SettingsReadCancel&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// The calling thread's read was withdrawn (false outside a SettingsReadCancel).
bool settings_read_cancelled();

}  // namespace Mirn::Config
