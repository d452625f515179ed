/*
 * Keeps one flag pointer per thread; each scope saves the pointer it finds and puts it back, so
 * scopes must end in reverse order.
 */
#include "config/settings_read_cancel.h"

namespace Mirn::Config {

namespace {
thread_local const std::atomic<bool>* t_cancelled = nullptr;
}  // namespace

SettingsReadCancel::SettingsReadCancel(const std::atomic<bool>& cancelled) : previous_(t_cancelled) {
    t_cancelled = &cancelled;
}

SettingsReadCancel::~SettingsReadCancel() { t_cancelled = previous_; }

bool settings_read_cancelled() { return t_cancelled != nullptr && t_cancelled->load(std::memory_order_relaxed); }

}  // namespace Mirn::Config
