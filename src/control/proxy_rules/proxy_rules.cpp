#include "control/proxy_rules/proxy_rules.h"

#include "foundation/base/text.h"
#include "foundation/socket/address.h"

#include <algorithm>

namespace korvane {
namespace {

std::string_view HttpEntry(std::string_view text)
{
    constexpr std::string_view kKey = "http=";
    if (text.find('=') == text.npos)
        return text;
    while (!text.empty()) {
        if (const std::string_view entry = Trim(TakeUntil(text, ';')); StartsWithNoCase(entry, kKey))
            return entry.substr(kKey.size());
    }
    return {};
}

bool IsLocal(std::string_view host, std::span<const LocalNetwork> networks)
{
    if (host.find('.') == host.npos)
        return true;
    // An adapter that is down has the mask 0, which would take in every address.
    const auto address = ParseDottedIpv4(host);
    return address && std::ranges::any_of(networks, [&](const LocalNetwork& network) {
               return network.mask != 0 && ((network.address ^ *address) & network.mask) == 0;
           });
}

} // namespace

ProxyAddress ParseProxyServer(std::string_view text)
{
    constexpr std::string_view kScheme = "http://";
    std::string_view entry = HttpEntry(text);
    if (entry.starts_with(kScheme))
        entry.remove_prefix(kScheme.size());
    const std::string_view host = TakeUntil(entry, ':');
    const int port = LeadingNumber(entry);
    return {std::string{host}, port > 0 && port <= UINT16_MAX ? static_cast<uint32_t>(port) : kDefaultProxyPort};
}

bool ProxyPattern_Test(std::string_view pattern, std::string_view host)
{
    if (pattern.find('*') == pattern.npos)
        return EqualsNoCase(pattern, host);
    const std::string_view first = TakeUntil(pattern, '*');
    if (!StartsWithNoCase(host, first))
        return false;
    host.remove_prefix(first.size());
    while (pattern.find('*') != pattern.npos) {
        const std::string_view piece = TakeUntil(pattern, '*');
        const size_t at = piece.empty() ? 0 : FindNoCase(host, piece);
        if (at == host.npos)
            return false;
        host.remove_prefix(at + piece.size());
    }
    return EndsWithNoCase(host, pattern);
}

bool BypassesProxy(std::string_view list, std::string_view host, std::span<const LocalNetwork> networks)
{
    while (!list.empty()) {
        const std::string_view entry = Trim(TakeUntil(list, ';'));
        const bool local = entry.find("<local>") != entry.npos;
        if (local ? IsLocal(host, networks) : !entry.empty() && ProxyPattern_Test(entry, host))
            return true;
    }
    return false;
}

} // namespace korvane
