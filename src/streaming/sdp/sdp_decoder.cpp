// A decoder's life, and the accessors that combine its slots.
#include "streaming/sdp/sdp_decoder.h"

#include "foundation/base/text.h"
#include "foundation/socket/address.h"

#include <utility>

namespace korvane {
namespace {

constexpr size_t kMaxFormats = 5;

// Searches from the back, so of several fitting slots the one added last wins. The pointer leads
// into the vector and is good until the slots change or the decoder is reset or released.
template <typename Condition>
const SdpSlot* LastSlot(const SdpMedia& media, Condition condition)
{
    const auto found = std::find_if(media.slots.rbegin(), media.slots.rend(), condition);
    return found == media.slots.rend() ? nullptr : &*found;
}

const SdpSlot* LastFormatNamed(const SdpMedia& media, std::string_view name)
{
    return LastSlot(media, [&](const SdpSlot& slot) { return EqualsNoCase(slot.format.encoding, name); });
}

// Null for the session, which has no slots, and for a value outside the enumeration.
const SdpMedia* MediaOf(const TSDPDecoder& decoder, SdpSection section)
{
    return section == SdpSection::Video ? &decoder.video : section == SdpSection::Audio ? &decoder.audio : nullptr;
}

// Unlike the searches from the back, this takes the first slot with a named format: with 90000
// first and 8000 after it, the rate is 90000. Without such a slot it is 0, still with kOk.
Result FirstClockRate(const SdpMedia& media, uint32_t& rate)
{
    const auto found =
        std::ranges::find_if(media.slots, [](const auto& slot) { return !slot.format.encoding.empty(); });
    rate = found == media.slots.end() ? 0 : found->format.clockRate;
    return kOk;
}

// True also when the section has no URL; url is then left as it was. The limit itself is allowed:
// with 1024, a URL of 1024 characters passes and one of 1025 does not.
bool CopyControlUrl(const SdpMedia& media, size_t limit, std::string& url)
{
    const SdpSlot* slot = LastSlot(media, [](const SdpSlot& each) { return !each.controlUrl.empty(); });
    if (slot && slot->controlUrl.size() > limit)
        return false;
    if (slot)
        url = slot->controlUrl;
    return true;
}

SdpEndpoint EndpointOf(const SdpMedia& media, const SdpConnection& session)
{
    // Without a usable port the whole endpoint is zero, even if an address is known.
    if (media.UdpPort() == 0)
        return {};
    const SdpConnection& own = media.connection;
    // Address and TTL fall back to the session's one by one: a section with an address of its own
    // but TTL 0, under a session TTL of 64, keeps its address and gets 64. An address that does
    // not parse as dotted IPv4 becomes 0, and the port stays.
    return {ParseDottedIpv4(own.address.empty() ? session.address : own.address).value_or(0), media.UdpPort(),
            own.ttl != 0 ? own.ttl : session.ttl};
}

} // namespace

// A section other than video or audio is refused before the list is touched. After that the old
// entries are gone, even if memory runs out halfway.
Result ListSdpFormats(const TSDPDecoder& decoder, SdpSection section, std::vector<SdpFormat>& formats)
{
    const SdpMedia* media = MediaOf(decoder, section);
    if (!media)
        return kFailed;
    // An audio format without a channel count has one.
    const uint16_t leastChannels = section == SdpSection::Audio ? 1 : 0;
    formats.clear();
    return CatchOutOfMemory(
        [&] {
            for (const SdpSlot& slot : media->slots) {
                // Slots filled by other attribute lines have no encoding name. Formats past the
                // fifth are left out without an error.
                if (slot.format.encoding.empty() || formats.size() == kMaxFormats)
                    continue;
                formats.push_back(slot.format);
                formats.back().channels = std::max(slot.format.channels, leastChannels);
            }
            return kOk;
        },
        kSdpErrOutOfMemory);
}

// Apart from a null argument, a failure leaves the handle null, so a caller does not go on with an
// old one. The decoder is freed with SDPDecoder_Release.
Result SDPDecoder_Initial(HSDPDecoder* decoder, uint32_t version)
{
    if (!decoder)
        return kFailed;
    *decoder = nullptr;
    if (version != kSDPDecoderVersion)
        return kSdpErrBadVersion;
    *decoder = new (std::nothrow) TSDPDecoder;
    return *decoder ? kOk : kSdpErrOutOfMemory;
}

// Empties the decoder in place: the handle stays valid, but pointers to its slots do not.
Result SDPDecoder_Reset(HSDPDecoder decoder)
{
    if (!decoder)
        return kFailed;
    *decoder = {};
    return kOk;
}

// For decoders from SDPDecoder_Initial, since it deletes; one kept as a member must not come here.
// The handle is set to null, so a second release through the same variable gives kFailed.
Result SDPDecoder_Release(HSDPDecoder* decoder)
{
    if (!decoder || !*decoder)
        return kFailed;
    delete std::exchange(*decoder, nullptr);
    return kOk;
}

Result SDPDecoder_GetSessionControl(const TSDPDecoder* decoder, bool* present)
{
    if (!decoder || !present)
        return kFailed;
    *present = decoder->hasSessionControl;
    return kOk;
}

Result SDPDecoder_GetVideoFormats(const TSDPDecoder* decoder, std::vector<SdpFormat>* formats)
{
    return decoder && formats ? ListSdpFormats(*decoder, SdpSection::Video, *formats) : kFailed;
}

Result SDPDecoder_GetAudioFormats(const TSDPDecoder* decoder, std::vector<SdpFormat>* formats)
{
    return decoder && formats ? ListSdpFormats(*decoder, SdpSection::Audio, *formats) : kFailed;
}

Result SDPDecoder_GetControlURLs(const TSDPDecoder* decoder, std::string* video, std::string* audio, size_t videoLimit,
                                 size_t audioLimit)
{
    if (!decoder || !video || !audio || videoLimit == 0 || audioLimit == 0)
        return kFailed;
    // CopyControlUrl leaves its output alone when there is no URL, so old text has to go first.
    video->clear();
    audio->clear();
    return CatchOutOfMemory(
        [&] {
            // A video URL that is too long ends the copying and audio stays empty; when the audio
            // URL is the long one, video is already filled.
            const bool fit = CopyControlUrl(decoder->video, videoLimit, *video) &&
                             CopyControlUrl(decoder->audio, audioLimit, *audio);
            return fit ? kOk : kSdpErrTooLong;
        },
        kSdpErrOutOfMemory);
}

Result SDPDecoder_GetSessionRange(const TSDPDecoder* decoder, SdpRange* range)
{
    return SDPDecoder_GetRange(decoder, SdpSection::Session, range);
}

Result SDPDecoder_GetRange(const TSDPDecoder* decoder, SdpSection section, SdpRange* range)
{
    if (!decoder || !range)
        return kFailed;
    // The session's range is written even if none was given, as two zeros.
    if (section == SdpSection::Session) {
        *range = decoder->range;
        return kOk;
    }
    const SdpMedia* media = MediaOf(*decoder, section);
    if (!media)
        return kFailed;
    // A range from 0 with an open end is two zeros and looks like none, so the search goes on to
    // earlier slots.
    if (const auto* slot = LastSlot(*media, [](auto& each) { return each.range.start != 0 || each.range.end != 0; }))
        *range = slot->range;
    return kOk;
}

Result SDPDecoder_GetDirection(const TSDPDecoder* decoder, SdpSection section, SdpDirection* direction)
{
    if (!decoder || !direction)
        return kFailed;
    // As with the range, the session's value is copied even when it is NotGiven.
    if (section == SdpSection::Session) {
        *direction = decoder->direction;
        return kOk;
    }
    const SdpMedia* media = MediaOf(*decoder, section);
    if (!media)
        return kFailed;
    if (const auto* slot = LastSlot(*media, [](auto& each) { return each.direction != SdpDirection::NotGiven; }))
        *direction = slot->direction;
    return kOk;
}

Result SDPDecoder_GetVideoClockRate(const TSDPDecoder* decoder, uint32_t* rate)
{
    return decoder && rate ? FirstClockRate(decoder->video, *rate) : kFailed;
}

Result SDPDecoder_GetAudioClockRate(const TSDPDecoder* decoder, uint32_t* rate)
{
    return decoder && rate ? FirstClockRate(decoder->audio, *rate) : kFailed;
}

Result SDPDecoder_GetVideoConfig(const TSDPDecoder* decoder, SdpVideoConfig* config)
{
    if (!decoder || !config)
        return kFailed;
    *config = {};
    const SdpSlot* slot = LastSlot(decoder->video, [](const SdpSlot& each) { return !each.config.empty(); });
    std::string_view digits = slot ? slot->config : std::string_view{};
    // Two digits make one byte: "000001B0" gives 00 00 01 B0 and length 4. The bound on length
    // keeps the writes inside the array. Without a configuration the loop does not run, and the
    // answer is kOk with length 0.
    for (; digits.size() >= 2 && config->length < config->bytes.size(); digits.remove_prefix(2))
        config->bytes[config->length++] = ParseNumber<uint8_t>(digits.substr(0, 2), 16).value_or(0);
    return kOk;
}

Result SDPDecoder_GetAACConfig(const TSDPDecoder* decoder, SdpAacConfig* config)
{
    if (!decoder || !config)
        return kFailed;
    // The format's name and its parameters come from different attribute lines and so sit in
    // different slots. The first gives clock rate and channels, where 0 channels become 1; the
    // second gives the configuration and the field lengths. If either is missing, config is left
    // untouched.
    const SdpSlot* map = LastFormatNamed(decoder->audio, "mpeg4-generic");
    const SdpSlot* fmtp = LastSlot(decoder->audio, [](auto& each) { return EqualsNoCase(each.mode, "AAC-hbr"); });
    if (!map || !fmtp)
        return kSdpNoAac;
    return CatchOutOfMemory(
        [&] {
            *config = {fmtp->config, fmtp->lengths, map->format.clockRate, std::max<uint32_t>(map->format.channels, 1)};
            return kOk;
        },
        kSdpErrOutOfMemory);
}

Result SDPDecoder_GetAMRConfig(const TSDPDecoder* decoder, SdpAmrConfig* config)
{
    if (!decoder || !config)
        return kFailed;
    *config = {};
    const SdpSlot* map = LastFormatNamed(decoder->audio, "AMR");
    if (!map)
        return kSdpNoAmr;
    // Matches by payload type: if the AMR format has 97, parameters in a slot with 98 are not its
    // own. Slots whose parameters are all defaults are passed over; if no other is left, config
    // keeps the defaults and the result is still kOk.
    const auto describesIt = [&](const SdpSlot& slot) {
        return slot.format.payloadType == map->format.payloadType && slot.amr != SdpAmrConfig{};
    };
    if (const SdpSlot* fmtp = LastSlot(decoder->audio, describesIt))
        *config = fmtp->amr;
    return kOk;
}

Result SDPDecoder_GetMulticast(const TSDPDecoder* decoder, SdpMulticast* endpoints)
{
    if (!decoder || !endpoints)
        return kFailed;
    *endpoints = {EndpointOf(decoder->video, decoder->connection), EndpointOf(decoder->audio, decoder->connection)};
    // One medium with a port is enough. Both endpoints are written in either case, with zeros for
    // a medium without a port.
    return endpoints->video.port == 0 && endpoints->audio.port == 0 ? kSdpNoMediaPort : kOk;
}

} // namespace korvane
