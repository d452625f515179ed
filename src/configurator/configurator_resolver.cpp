#include "configurator/configurator_resolver.h"

namespace Mirn::configurator {
namespace {

ResolvedAddress lookup_now(const std::string& text) {
    ResolvedAddress answer;
    answer.result = resolve_socket_address(text, &answer.address, &answer.error);
    return answer;
}

}  // namespace

AddressResolver::AddressResolver() : names_(lookup_now, {kNameAnswerAge, kMaxNameLookups, kMaxNamesKept}, "Config lookup") {}
AddressResolver::~AddressResolver() = default;

std::optional<ResolvedAddress> AddressResolver::resolve(const std::string& text) {
    if (!needs_name_lookup(text)) return lookup_now(text);
    return names_.find(text);
}

}  // namespace Mirn::configurator
