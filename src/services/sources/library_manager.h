#pragma once
// Mirn::LibraryManager: the engine service that loads the camera makers' SDK libraries by name
// when the engine is created (uEye for IDS cameras, the Spinnaker wrapper for FLIR cameras, Arena
// C for LUCID cameras), resolves each family's function table and hands the tables to the
// sources and discovery services. A missing library, a missing function or an Arena system that
// does not open disables only that family and never fails the engine; a library that is simply
// not installed is not even logged.
//
// Threads: creation and destruction on the thread that creates and shuts down the engine; the
// getters on the main or render thread (asserted), lucidSystem on the render thread. The tables
// are read-only after creation and read from capture, enumeration and discovery threads.
// The trap: teardown order matters. The Arena system is closed and the Spinnaker library
// released before any library is unloaded, and the engine destroys the manager only after every
// user of a table (device discovery, the IDS device list, the sources) is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Mirn {

struct IdsInterface;
struct SpinnakerInterface;
struct LucidInterface;

class LibraryManager {
public:
    // Where the libraries are looked for and how the Spinnaker SDK's version is read. The
    // defaults are the program's: the loader's search path and the platform's version query.
    struct Options {
        // Folders tried, in order, before the loader's search path.
        std::vector<std::string> folders;
        // The four parts of the installed Spinnaker SDK's file version; false when none is found
        // (then there is no mismatch). Empty: the platform's query.
        std::function<bool(uint16_t parts[4])> spinnakerFileVersion;
    };

    struct New {
        // Loads the three libraries and resolves their tables; empty only when allocation failed.
        static LibraryManager create();
        static LibraryManager create(const Options& options);
    };

    LibraryManager();
    ~LibraryManager();
    LibraryManager(LibraryManager&&) noexcept;
    LibraryManager& operator=(LibraryManager&&) noexcept;  // the previous implementation is torn down
    LibraryManager(const LibraryManager&) = delete;
    LibraryManager& operator=(const LibraryManager&) = delete;
    explicit operator bool() const { return impl_ != nullptr; }

    // The family's table when usable; null otherwise, with the warning "Error loading <family>:
    // <reasons>" when the library loaded but is not usable.
    const IdsInterface* getIdsInterface() const;
    // Non-const: the first Spinnaker source marks the library initialised in it.
    SpinnakerInterface* getSpinnakerInterface() const;
    const LucidInterface* getLucidInterface() const;
    // The open Arena system, null when the Arena family is not usable.
    void* lucidSystem() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The expected Spinnaker SDK version and the comparison with a found one: empty when they
// match, else the message shown to the user.
extern const char* const kSpinnakerExpectedVersion;
std::string spinnaker_version_message(const uint16_t parts[4]);

}  // namespace Mirn
