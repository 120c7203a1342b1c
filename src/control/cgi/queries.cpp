#include "control/cgi/queries.h"

#include "foundation/base/text.h"
#include "foundation/net/url.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr int kLastCustomCommand = 10;
constexpr int kFastest = 5;
constexpr int kLastPort = 2;

// A command goes by the word that it begins with.
constexpr std::pair<std::string_view, const char*> kCommandKeys[] = {
    {"tele", "zoom"}, {"wide", "zoom"}, {"near", "focus"},  {"far", "focus"}, {"auto", "focus"},
    {"pan", "auto"},  {"stop", "auto"}, {"patrol", "auto"}, {"open", "iris"}, {"close", "iris"},
};

// In the order of ESpeedType, which starts at 1.
constexpr const char* kSpeedNames[] = {"pan", "tilt", "zoom", "focus", "app"};

std::string Parameter(const char* key, std::string_view value)
{
    return Format("&%s=", key) + UrlEncode(value, UrlEncoding::Command);
}

} // namespace

std::string CommandParameters(std::string_view command)
{
    constexpr std::string_view kIris = "iris";
    constexpr std::string_view kCustom = "cust";
    if (command.starts_with("irisauto"))
        return Parameter("iris", command.substr(kIris.size()));
    if (command.starts_with(kCustom))
        return Format("&cust=%d", std::clamp(LeadingNumber(command.substr(kCustom.size())), 1, kLastCustomCommand));
    for (const auto& [word, key] : kCommandKeys) {
        if (command.starts_with(word))
            return Parameter(key, command);
    }
    return Parameter("move", command);
}

// Servers know one spelling or the other, so both are sent.
std::string SpeedParameters(int type, int speed)
{
    if (type < 1 || type > std::ssize(kSpeedNames))
        return {};
    const char* name = kSpeedNames[type - 1];
    speed = std::clamp(speed, -kFastest, kFastest);
    return Format("&%sspeed=%d&speed%s=%d", name, speed, name, speed);
}

std::string WheelZoomParameters(int notches)
{
    return Format("&zoom=%s&delta=%d", notches > 0 ? "tele" : "wide", std::max(std::abs(notches) * 2 / 3, 1));
}

// Older servers take a level or a contact, with or without the port's number, so all four are sent.
std::string DigitalOutQuery(int port, bool on, bool dualStream)
{
    port = std::clamp(port, 1, kLastPort);
    if (dualStream)
        return Format("do%d=%d", port - 1, on ? 1 : 0);
    const char level = on ? 'h' : 'l';
    const char contact = on ? 'c' : 'o';
    return Format("do%d=%c&do=%c&do%d=%c&do=%c", port, level, level, port, contact, contact);
}

std::string UartWriteQuery(int port, std::string_view data, bool flush)
{
    return Format("com=%d", std::clamp(port, 1, kLastPort)) + Parameter("data", data) + (flush ? "&flush=yes" : "");
}

std::string UartHexText(ByteView bytes)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t byte : bytes)
        text.append({kDigits[byte >> 4], kDigits[byte & 0xF]});
    return text;
}

} // namespace korvane
