// Reads the two texts of Windows' proxy settings: the server and the list of exceptions. Stateless.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

struct ProxyAddress {
    std::string host; // empty when the text names no proxy for HTTP
    uint32_t port = 0;

    bool operator==(const ProxyAddress&) const = default;
};

inline constexpr uint32_t kDefaultProxyPort = 80;

// "host:port", "http://host:port", or one of those for each protocol: "ftp=a:21;http=b:8080".
ProxyAddress ParseProxyServer(std::string_view text);

struct LocalNetwork {
    uint32_t address = 0;
    uint32_t mask = 0;
};

// Whether the whole host matches, in any case. '*' stands for any text.
bool ProxyPattern_Test(std::string_view pattern, std::string_view host);

// The list holds patterns between semicolons. "<local>" stands for names without a dot and for these networks.
bool BypassesProxy(std::string_view list, std::string_view host, std::span<const LocalNetwork> networks);

} // namespace korvane
