/*
 * Converts between SocketAddress values, text and the system's sockaddr structures, and asks the
 * system for hosts, services and its own name. Text is tried as dotted IPv4 first, without the
 * system's help; other hosts go to AskResolver, which keeps the first answer of each family.
 * NativeAddress is the bridge to the system's calls and swaps ports and IPv4 numbers between host
 * and network order. A SocketRuntime is held for as long as a function here uses the resolver or
 * another look-up of the system.
 */
#include "foundation/socket/address.h"

#include "foundation/socket/platform.h"

#include <cstring>
#include <memory>

namespace korvane {
namespace {

constexpr size_t kIpv4Size = 4;
constexpr uint32_t kIpv4Loopback = 0x7F000001;

std::string_view WithoutBrackets(std::string_view host)
{
    // Both brackets must be there: "[::1]" becomes "::1", while "[::1" stays as it is and fails
    // later as a host.
    return host.starts_with('[') && host.ends_with(']') ? host.substr(1, host.size() - 2) : host;
}

ResolvedHost AskResolver(std::string_view host, uint16_t port, int flags)
{
    // The resolver takes a C string, so a name with a NUL inside would be cut short and a
    // different host looked up.
    if (host.empty() || host.find('\0') != std::string_view::npos)
        return {.ipv4 = {}, .ipv6 = {}, .error = EAI_NONAME};

    const SocketRuntime runtime;
    addrinfo hints{};
    hints.ai_flags = flags;
    // Without a socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answers = nullptr;
    ResolvedHost found;
    // No service is passed, so the answers carry no port; WithPort puts the caller's in.
    found.error = getaddrinfo(std::string{host}.c_str(), nullptr, &hints, &answers);
    if (found.error != 0)
        return found;

    for (const addrinfo* answer = answers; answer; answer = answer->ai_next) {
        bsd::NativeAddress native;
        if (answer->ai_addrlen > sizeof native.storage)
            continue;
        std::memcpy(&native.storage, answer->ai_addr, answer->ai_addrlen);
        const SocketAddress address = native.Portable().WithPort(port);
        // An answer of neither family also lands on the IPv6 slot here, and only the Valid() test
        // below keeps it out. A filled slot is not replaced, which preserves the resolver's order
        // of preference.
        auto& slot = address.Family() == AddressFamily::Ipv4 ? found.ipv4 : found.ipv6;
        if (address.Valid() && !slot)
            slot = address;
    }
    freeaddrinfo(answers);
    return found;
}

} // namespace

bsd::NativeAddress::NativeAddress(const SocketAddress& address)
{
    if (address.Family() == AddressFamily::Ipv6) {
        sockaddr_in6 native{};
        native.sin6_family = AF_INET6;
        native.sin6_port = htons(address.Port());
        native.sin6_scope_id = address.Scope();
        std::memcpy(&native.sin6_addr, address.RawBytes().data(), sizeof native.sin6_addr);
        // The assignment inside the argument sets `length` and gives memcpy its count at once, so
        // the system is told the size of this family's structure and not of the whole storage.
        std::memcpy(&storage, &native, length = sizeof native);
    } else if (address.Family() == AddressFamily::Ipv4) {
        sockaddr_in native{};
        native.sin_family = AF_INET;
        native.sin_port = htons(address.Port());
        std::memcpy(&native.sin_addr, address.RawBytes().data(), kIpv4Size);
        std::memcpy(&storage, &native, length = sizeof native);
    } else {
        length = 0; // every call refuses it
    }
}

SocketAddress bsd::NativeAddress::Portable() const
{
    // Only the family in the storage is consulted, not `length`. Storage that is still zeroed
    // matches neither family and yields an address that is not Valid().
    if (storage.ss_family == AF_INET) {
        sockaddr_in native;
        std::memcpy(&native, &storage, sizeof native);
        return SocketAddress::Ipv4(ntohl(native.sin_addr.s_addr), ntohs(native.sin_port));
    }
    if (storage.ss_family == AF_INET6) {
        sockaddr_in6 native;
        std::memcpy(&native, &storage, sizeof native);
        SocketAddress::Bytes bytes;
        std::memcpy(bytes.data(), &native.sin6_addr, bytes.size());
        return SocketAddress::Ipv6(bytes, ntohs(native.sin6_port), native.sin6_scope_id);
    }
    return {};
}

SocketAddress SocketAddress::Ipv4(uint32_t value, uint16_t port)
{
    SocketAddress address = Any(AddressFamily::Ipv4, port);
    // The highest byte goes first: 0x7F000001 is shifted by 24, 16, 8 and 0 and gives 127, 0, 0,
    // 1.
    for (size_t i = 0; i < kIpv4Size; ++i)
        address.bytes_[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    return address;
}

SocketAddress SocketAddress::Ipv6(const Bytes& bytes, uint16_t port, uint32_t scope)
{
    SocketAddress address = Any(AddressFamily::Ipv6, port);
    address.bytes_ = bytes;
    address.scope_ = scope;
    return address;
}

SocketAddress SocketAddress::Any(AddressFamily family, uint16_t port)
{
    SocketAddress address;
    address.family_ = family;
    address.port_ = port;
    return address;
}

SocketAddress SocketAddress::Loopback(AddressFamily family, uint16_t port)
{
    // Every family but IPv6, None included, gets the IPv4 loopback.
    if (family != AddressFamily::Ipv6)
        return Ipv4(kIpv4Loopback, port);
    Bytes bytes{};
    bytes.back() = 1;
    return Ipv6(bytes, port);
}

std::optional<SocketAddress> SocketAddress::Parse(std::string_view text, uint16_t port)
{
    if (const auto value = ParseDottedIpv4(text))
        return Ipv4(*value, port);
    // No IPv6 literal lacks a colon, so names and short forms such as "127.1" end here. For the
    // rest, AI_NUMERICHOST keeps the resolver from looking anything up, so parsing does not wait
    // for a name server.
    if (text.find(':') == std::string_view::npos)
        return std::nullopt;
    return AskResolver(WithoutBrackets(text), port, AI_NUMERICHOST).ipv6;
}

uint32_t SocketAddress::Ipv4Value() const
{
    uint32_t value = 0;
    for (size_t i = 0; family_ == AddressFamily::Ipv4 && i < kIpv4Size; ++i)
        value = value << 8 | bytes_[i];
    return value;
}

bool SocketAddress::IsMulticast() const
{
    // IPv4 multicast is 224 to 239 in the first byte, 0xE0 to 0xEF, hence the mask on the upper
    // four bits. An address without a family has zero bytes and gives false.
    return family_ == AddressFamily::Ipv6 ? bytes_[0] == 0xFF : (bytes_[0] & 0xF0) == 0xE0;
}

SocketAddress SocketAddress::WithPort(uint16_t port) const
{
    SocketAddress address = *this;
    address.port_ = port;
    return address;
}

std::string SocketAddress::HostText() const
{
    if (family_ == AddressFamily::Ipv4) {
        std::string text = std::to_string(bytes_[0]);
        for (size_t i = 1; i < kIpv4Size; ++i)
            text.append(".").append(std::to_string(bytes_[i]));
        return text;
    }
    const SocketRuntime runtime;
    bsd::NativeAddress native{*this};
    char text[NI_MAXHOST] = "";
    // Valid() is tested first because an address without a family has a native length of 0.
    // NI_NUMERICHOST asks for digits, not for a reverse look-up; a failure gives an empty text.
    if (!Valid() || getnameinfo(native.Get(), native.length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return text;
}

std::optional<uint32_t> ParseDottedIpv4(std::string_view text)
{
    uint32_t value = 0;
    for (size_t group = 0; group < kIpv4Size; ++group) {
        if (group > 0) {
            if (!text.starts_with('.'))
                return std::nullopt;
            text.remove_prefix(1);
        }
        uint32_t number = 0;
        size_t digits = 0;
        // At most three digits are taken, so `number` stays below 1000 and cannot overflow. In
        // "1234" the 4 is left over, and then fails as a missing dot or as text behind the last
        // group.
        for (; digits < 3 && digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits)
            number = number * 10 + static_cast<uint32_t>(text[digits] - '0');
        if (digits == 0 || number > UINT8_MAX)
            return std::nullopt;
        text.remove_prefix(digits);
        value = value << 8 | number;
    }
    return text.empty() ? std::optional{value} : std::nullopt;
}

ResolvedHost ResolveHost(std::string_view host, uint16_t port)
{
    // A dotted address is answered without the resolver and leaves `error` at 0.
    if (const auto value = ParseDottedIpv4(host))
        return {.ipv4 = SocketAddress::Ipv4(*value, port), .ipv6 = {}};
    return AskResolver(WithoutBrackets(host), port, 0);
}

std::optional<uint16_t> ServicePort(const char* service, const char* protocol)
{
    static std::mutex resultInUse; // getservbyname answers in static storage
    const SocketRuntime runtime;
    const std::lock_guard lock{resultInUse};
    const servent* entry = getservbyname(service, protocol);
    if (!entry)
        return std::nullopt;
    // The port is in network order inside an int. It is copied out before the lock is released,
    // since another call may overwrite the entry.
    return ntohs(static_cast<uint16_t>(entry->s_port));
}

std::string LocalHostName()
{
    const SocketRuntime runtime;
    char name[NI_MAXHOST] = "";
    // The last byte is withheld from the call and stays 0, so a name that fills the buffer is
    // still terminated.
    return gethostname(name, sizeof name - 1) == 0 ? name : "";
}

} // namespace korvane
