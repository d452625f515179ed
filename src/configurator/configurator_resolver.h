#pragma once
// Host names of the configurator client's address texts, resolved away from the caller's thread.
// The system resolver takes as long as the name service does: seconds a try when no DNS server
// answers. The client is driven from the render thread, so a name is looked up on a thread of
// its own, and the caller takes the answer once it is there.
//
// The lookups are never waited for (utils/background_lookups.h): at most one runs per text, and
// at most kMaxNameLookups at once.
//
// One owner thread (the client, under its lock).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "configurator/configurator_connection.h"
#include "utils/background_lookups.h"

namespace Mirn::configurator {

// An answer older than this is looked up again, in the background, while it still serves.
inline constexpr std::chrono::seconds kNameAnswerAge{1};
inline constexpr size_t kMaxNameLookups = 4;
inline constexpr size_t kMaxNamesKept = 16;

struct ResolvedAddress {
    Resolved result = Resolved::Failed;
    SocketAddress address;
    std::string error;  // with Failed
};

class AddressResolver {
public:
    AddressResolver();
    ~AddressResolver();
    AddressResolver(const AddressResolver&) = delete;
    AddressResolver& operator=(const AddressResolver&) = delete;

    // The answer for `text`. A numeric address, or a text that cannot be an address, is answered
    // at once. A host name: the latest lookup's answer (a fresh lookup started when it is older
    // than kNameAnswerAge); nullopt while the name's first lookup runs.
    std::optional<ResolvedAddress> resolve(const std::string& text);
    // How many host names are remembered (at most kMaxNamesKept).
    size_t namesKept() const { return names_.kept(); }

private:
    BackgroundLookups<ResolvedAddress> names_;
};

}  // namespace Mirn::configurator
