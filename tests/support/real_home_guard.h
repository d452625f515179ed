#pragma once
// The real user's per-user folders (~/.local/share, ~/.config, ~/.cache) as one test process and
// every program it starts see them: under an overlay of this process's own, so that whatever they
// write there lands in a folder of the test root and can be named after the test case that ran,
// while what other programs of the user write there (a build's ccache, a browser) is not seen.
// scripts/ctest_isolated.sh asks for it (MIRN_REAL_HOME_GUARD, the real home) when the run is in
// a mount namespace of its own; the test main sets it up before the first test, and before any
// thread starts, since a mount namespace is a process's only while it is single-threaded.
//
// The trap: a test that found the real home (through the password database, not $HOME) would
// otherwise write there unseen, or the run's check would blame it for another program's files.
// Mounting needs CAP_SYS_ADMIN over a mount namespace: as root the process takes one of its own;
// otherwise it takes a user namespace that maps its own user to itself, where the kernel allows
// one. Without either it says so once and the run's own check is all there is.

#include <string>
#include <vector>

namespace Mirn::TestUtil {

class RealHomeGuard {
public:
    // Mounts the overlays over the folders of `realHome` that exist, their upper layers in
    // `layers` (made here); false, with the reason in `error`, when nothing could be mounted.
    bool start(const std::string& realHome, const std::string& layers, std::string& error);
    // The paths in the real home written (or removed) since the last call, as the real home
    // names them, "(removed)" after one a test deleted. Any thread, once start returned.
    std::vector<std::string> newWrites();
    // Unmounts, so that the layers can be removed with the test root.
    void stop();

private:
    struct Layer {
        std::string target;  // the real folder
        std::string upper;   // where the writes land
        std::string work;
    };
    std::vector<Layer> layers_;
    std::vector<std::string> reported_;
};

// The test main's hook: starts the guard when the test command asked for it, and fails each test
// case after which a write to the real home appeared, naming it. False when none was asked for.
bool install_real_home_guard(const std::string& testRoot);
// After the last case: what was written since (by a program a test left running), or empty;
// then unmounts.
std::vector<std::string> finish_real_home_guard();

}  // namespace Mirn::TestUtil
