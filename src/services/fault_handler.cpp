/*
 * Gathers fault codes in a set while a frame runs and publishes them as a separate list at the
 * next update(), so readers see one unchanging list between updates. The working methods use impl_
 * unchecked and therefore need a handler made by New::create().
 */
#include "services/fault_handler.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "utils/checked_cast.h"

namespace Mirn {

struct FaultHandler::Impl {
    std::unordered_set<int32_t> raised;
    std::vector<int32_t> active;
};

FaultHandler FaultHandler::New::create() {
    FaultHandler handler;
    handler.impl_ = std::make_unique<Impl>();
    return handler;
}

FaultHandler::FaultHandler() = default;
FaultHandler::~FaultHandler() = default;
FaultHandler::FaultHandler(FaultHandler&&) noexcept = default;
FaultHandler& FaultHandler::operator=(FaultHandler&&) noexcept = default;

void FaultHandler::raise(int32_t code) { impl_->raised.insert(code); }

void FaultHandler::update() {
    // The set's iteration order is unspecified, so the list need not follow the order of raising.
    impl_->active.assign(impl_->raised.begin(), impl_->raised.end());
    impl_->raised.clear();
}

int32_t FaultHandler::count() const { return MIRN_CAST(int32_t, impl_->active.size()); }

Slice<const int32_t> FaultHandler::list() const { return Slice<const int32_t>(impl_->active.data(), count()); }

void FaultHandler::copyActive(int32_t* count_io, int32_t* codes) const {
    if (count_io == nullptr) return;
    if (codes == nullptr) {
        *count_io = count();
        return;
    }
    // A negative capacity becomes 0 and a large one is cut to the list: with 3 active codes, 5
    // copies 3 and -1 copies none.
    int32_t n = std::clamp(*count_io, 0, count());
    std::copy_n(impl_->active.begin(), n, codes);
    *count_io = n;
}

}  // namespace Mirn
