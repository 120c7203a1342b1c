#include "streaming/family3k/brevant_wire.h"

#include "foundation/base/trace.h"
#include "foundation/packet/codec_id.h"
#include "streaming/client/family_numbers.h"

#include <cstring>
#include <new>

namespace korvane {
namespace {

// The flags of an accept reply; its codec bits are those of the request.
constexpr uint8_t kAcceptInternetMode = 0x08;
constexpr uint8_t kAcceptServerFull = 0x40;
constexpr uint8_t kAcceptUseHttp = 0x80;

constexpr uint32_t kUnitsInInternetPacket = 10;
constexpr uint32_t kUnitMs = 20;

BrevantMessage Compose(BrevantType type, uint32_t session, std::initializer_list<uint8_t> fields)
{
    BrevantMessage message{};
    ByteWriter out{message};
    out.U8(static_cast<uint8_t>(type));
    out.U32LE(session);
    out.Bytes(fields);
    return message;
}

uint32_t SecondsOf(uint32_t packedDate, uint8_t second)
{
    const auto field = [&](int shift, int bits) {
        return static_cast<uint16_t>(packedDate >> shift & ((1 << bits) - 1));
    };
    TOSDateTime date{.year = field(20, 12),
                     .month = field(16, 4),
                     .day = field(11, 5),
                     .hour = field(6, 5),
                     .minute = field(0, 6),
                     .second = second};
    return OSTime_DateToSeconds(&date);
}

// With its type byte: not transmitted, speech and comfort noise, and the same three again.
uint32_t G729FrameSize(uint8_t type)
{
    constexpr uint32_t kSizes[] = {1, 11, 3, 1, 11, 3};
    return type < std::size(kSizes) ? kSizes[type] : 0;
}

// The page is a script that writes PARAM elements, so their quotes come with backslashes.
std::optional<std::string_view> ValueOf(std::string_view page, std::string_view key, size_t maxLength)
{
    constexpr std::string_view kOpening = "VALUE=\\";
    constexpr std::string_view kClosing = "\\\">";
    const size_t opening = page.find(kOpening, page.find(key));
    if (opening == page.npos)
        return std::nullopt;
    const size_t begin = opening + kOpening.size() + 1; // behind the quote
    const size_t end = page.find(kClosing, begin);
    if (end == page.npos)
        return std::nullopt;
    return page.substr(begin, std::min(end - begin, maxLength));
}

std::optional<uint32_t> NumberOf(std::string_view page, const char* key)
{
    constexpr size_t kMaxLength = 15;
    const auto value = ValueOf(page, key, kMaxLength);
    if (!value) {
        KORVANE_TRACE(MinorWarning, nullptr, "%s not found\n", key);
        return std::nullopt;
    }
    return LeadingWord32(*value);
}

} // namespace

BrevantMessage Brevant_ComposeConnect(uint32_t session, BrevantTransport transport, uint8_t codecBits)
{
    constexpr uint8_t kExpectedByServers = 0x0B;
    return Compose(BrevantType::Connect, session, {static_cast<uint8_t>(transport), 0, kExpectedByServers, codecBits});
}

BrevantMessage Brevant_ComposeGreeting(uint32_t session, BrevantGreeting channel)
{
    return Compose(BrevantType::Greeting, session, {static_cast<uint8_t>(channel)});
}

BrevantMessage Brevant_ComposeKeepAlive(uint32_t session, bool wantsIntra)
{
    constexpr uint8_t kIntraRequest = 9;
    return Compose(BrevantType::KeepAlive, session, {wantsIntra ? kIntraRequest : uint8_t{0}});
}

BrevantMessage Brevant_ComposeRequest(BrevantType type, uint32_t session)
{
    return Compose(type, session, {});
}

std::optional<BrevantAccept> Brevant_ParseAccept(const BrevantMessage& reply)
{
    ByteReader in{reply};
    if (static_cast<BrevantType>(in.U8()) != BrevantType::Accepted)
        return std::nullopt;
    BrevantAccept accept{.session = in.U32LE(), .audioPort = in.U16LE(), .videoPort = in.U16LE()};
    const uint8_t flags = in.U8();
    accept.audioCodec = flags & kBrevantG7221 ? CodecId::G7221 : CodecId::G729A;
    accept.videoCodec = flags & kBrevantH263 ? CodecId::H263 : CodecId::Mpeg4;
    accept.internetMode = flags & kAcceptInternetMode;
    accept.serverFull = flags & kAcceptServerFull;
    accept.useHttp = flags & kAcceptUseHttp;
    return accept;
}

std::optional<BrevantPacket> Brevant_ParsePacket(ByteView bytes)
{
    constexpr uint8_t kMarker = 0x80;
    constexpr uint8_t kSecondMask = 0x3F;
    constexpr uint32_t kLastHundredth = 99;
    ByteReader in{bytes};
    const uint8_t first = in.U8();
    const uint8_t second = in.U8() & kSecondMask;
    const TBrevantPacketInfo info{.marker = (first & kMarker) != 0,
                                  .seconds = SecondsOf(in.U32BE(), second),
                                  .milliseconds = 10 * std::min<uint32_t>(first & ~kMarker, kLastHundredth),
                                  .sequence = in.U16LE()};
    if (!in.Ok())
        return std::nullopt;
    return BrevantPacket{info, in.Rest()};
}

bool BrevantPacketCutter::Reserve(size_t capacity)
{
    Reset();
    badLength_.reset();
    if (capacity_ >= capacity)
        return true;
    bytes_.reset(new (std::nothrow) uint8_t[capacity]);
    capacity_ = bytes_ ? capacity : 0;
    return bytes_ != nullptr;
}

ByteSpan BrevantPacketCutter::Room()
{
    end_ -= begin_;
    std::memmove(bytes_.get(), bytes_.get() + begin_, end_);
    begin_ = 0;
    return {bytes_.get() + end_, capacity_ - end_};
}

std::optional<ByteView> BrevantPacketCutter::Next(size_t shortest, size_t longest)
{
    ByteReader in{{bytes_.get() + begin_, end_ - begin_}};
    const size_t length = in.U16BE();
    if (!in.Ok() || badLength_)
        return std::nullopt;
    if (length < kBrevantLengthFieldSize + shortest || length > kBrevantLengthFieldSize + longest) {
        badLength_ = length;
        return std::nullopt;
    }
    const ByteView packet = in.Bytes(length - kBrevantLengthFieldSize);
    if (!in.Ok())
        return std::nullopt;
    begin_ += length;
    return packet;
}

std::optional<std::array<uint32_t, 2>> Brevant_G729FrameSizes(ByteView bytes)
{
    ByteReader in{bytes};
    std::array<uint32_t, 2> sizes;
    for (uint32_t& size : sizes) {
        size = G729FrameSize(in.Peek());
        in.Skip(size);
    }
    if (!in.Ok() || sizes[0] == 0)
        return std::nullopt;
    return sizes;
}

std::optional<BrevantPacket> BrevantUnitSplitter::Next()
{
    size_t size = kG7221UnitSize;
    if (codec_ != CodecId::G7221) {
        const auto sizes = Brevant_G729FrameSizes(rest_.payload);
        size = sizes ? (*sizes)[0] + (*sizes)[1] : SIZE_MAX;
    }
    if (taken_ == kUnitsInInternetPacket || size > rest_.payload.size())
        return std::nullopt;

    const uint32_t milliseconds = rest_.info.milliseconds + kUnitMs * taken_;
    const BrevantPacket unit{{.marker = taken_ == 0,
                              .seconds = rest_.info.seconds + milliseconds / 1000,
                              .milliseconds = milliseconds % 1000,
                              .sequence = static_cast<uint16_t>(rest_.info.sequence + taken_)},
                             rest_.payload.first(size)};
    rest_.payload = rest_.payload.subspan(size);
    ++taken_;
    return unit;
}

std::optional<BrevantPage> Brevant_ParsePage(std::string_view page)
{
    constexpr size_t kMaxText = 7;
    const auto port = NumberOf(page, "RemotePort");
    const auto session = NumberOf(page, "RemoteID");
    if (!port || !session)
        return std::nullopt;
    return BrevantPage{.controlPort = static_cast<uint16_t>(*port),
                       .session = *session,
                       .resolution = ValueOf(page, "VSize", kMaxText).value_or(""),
                       .language = ValueOf(page, "Language", kMaxText).value_or("")};
}

} // namespace korvane
