// IPv4 and IPv6 socket addresses as plain values, and the system's name resolver.
// Everything here may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

enum class AddressFamily { None, Ipv4, Ipv6 };

class SocketAddress {
public:
    using Bytes = std::array<uint8_t, 16>; // network order; IPv4 uses the first four

    SocketAddress() = default;
    // `value` is the address as a number: 127.0.0.1 is 0x7F000001.
    static SocketAddress Ipv4(uint32_t value, uint16_t port = 0);
    static SocketAddress Ipv6(const Bytes& bytes, uint16_t port = 0, uint32_t scope = 0);
    static SocketAddress Any(AddressFamily family, uint16_t port = 0);
    static SocketAddress Loopback(AddressFamily family, uint16_t port = 0);
    // A literal only, never a name: four decimal groups, or IPv6 with or without brackets.
    static std::optional<SocketAddress> Parse(std::string_view text, uint16_t port = 0);

    AddressFamily Family() const { return family_; }
    bool Valid() const { return family_ != AddressFamily::None; }
    uint16_t Port() const { return port_; }
    uint32_t Scope() const { return scope_; }
    const Bytes& RawBytes() const { return bytes_; }
    uint32_t Ipv4Value() const; // 0 for other families
    bool IsAny() const { return bytes_ == Bytes{}; }
    bool IsMulticast() const;
    bool SameHost(const SocketAddress& other) const { return family_ == other.family_ && bytes_ == other.bytes_; }
    SocketAddress WithPort(uint16_t port) const;
    std::string HostText() const; // no brackets, no port

    bool operator==(const SocketAddress&) const = default;

private:
    AddressFamily family_ = AddressFamily::None;
    Bytes bytes_{};
    uint16_t port_ = 0;
    uint32_t scope_ = 0;
};

// Four groups of one to three decimal digits, each at most 255. Leading zeros do not mean octal.
std::optional<uint32_t> ParseDottedIpv4(std::string_view text);

// The first address of each family that a host has.
struct ResolvedHost {
    std::optional<SocketAddress> ipv4;
    std::optional<SocketAddress> ipv6;
    int error = 0; // the resolver's code when the look-up itself failed

    bool Found() const { return ipv4 || ipv6; }
    bool BothFamilies() const { return ipv4 && ipv6; }
    // IPv6 is preferred.
    std::optional<SocketAddress> Choose(bool ipv4Only) const { return ipv6 && !ipv4Only ? ipv6 : ipv4; }
};

// Literals are answered at once; a name blocks for as long as the system's resolver takes.
ResolvedHost ResolveHost(std::string_view host, uint16_t port = 0);

// The port of a well-known service such as "http", for the protocol "tcp" or "udp".
std::optional<uint16_t> ServicePort(const char* service, const char* protocol);

std::string LocalHostName();

// The first two IPv4 name servers this machine is configured with; an absent one is not Valid().
// Returns 0 or the system's error.
int SystemNameServers(std::array<SocketAddress, 2>& servers);

} // namespace korvane
