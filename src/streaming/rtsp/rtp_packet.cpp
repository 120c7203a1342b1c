/*
 * Takes an RTP packet apart and follows the records in its header extension to the place where the
 * media really begin. ReadRtp calls ParseRtp and then, for two extension profiles, an
 * ExtensionReader, which notes the records' values and joins blocks that were spread over several
 * packets. The texts and the unfinished block stay in the TRtpExtInfo between calls, so one
 * medium's packets must be read in turn with the same object. Joining may move bytes within the
 * caller's buffer. The remaining functions repackage ReadRtp's result.
 */
#include "streaming/rtsp/rtp_packet.h"

#include "streaming/parsers/user_data.h"

namespace korvane {
namespace {

constexpr uint8_t kRtpVersion = 2;
constexpr uint8_t kPaddingBit = 0x20;
constexpr uint8_t kExtensionBit = 0x10;
constexpr uint8_t kCsrcCountMask = 0x0F;
constexpr uint8_t kMarkerBit = 0x80;
constexpr uint8_t kPayloadTypeMask = 0x7F;

// Both profiles carry records, but only the second makes ReadRtp fill in
// serverHeaderBytesInExtension.
constexpr uint16_t kProfileRecords = 0x5282;
constexpr uint16_t kProfileRecordsWithHeader = 0x3897;

// A longer text is cut at its limit, while a short text or a configuration beyond its limit is
// ignored. Media words need at least 8 bytes, and the first 8 are kept.
constexpr size_t kMaxText = 65;
constexpr size_t kMaxShortText = 4;
constexpr size_t kMaxConfig = 30;
constexpr size_t kMediaWordsSize = 8;
constexpr size_t kMaxBlock = 64 * 1024;

// Any number may be converted to this type; those not listed are passed over. The three fragment
// tags carry pieces of a block that itself consists of records.
enum class Tag : uint32_t {
    Payload = 1,
    Text = 2,
    VideoConfig = 3,
    AudioConfig = 97,
    UserData = 98,
    ShortText = 99,
    FirstFragment = 100,
    MiddleFragment = 101,
    LastFragment = 102,
    MediaWords = 103,
};

// Gives an empty view when all bytes are zero, which is how ReadRecords recognises the end of the
// records.
ByteView WithoutLeadingZeros(ByteView bytes)
{
    return {std::ranges::find_if(bytes, [](uint8_t byte) { return byte != 0; }), bytes.end()};
}

// True when the text is new.
bool KeepText(std::string& kept, ByteView value)
{
    // The text ends at its first zero byte, or with the value if there is none. An empty value
    // clears a kept text and counts as a change.
    const std::string_view text = AsText(value).substr(0, AsText(value).find('\0'));
    if (kept == text)
        return false;
    kept = text;
    return true;
}

// Reads one packet's extension, and finds where in the packet its records put the payload.
class ExtensionReader {
public:
    ExtensionReader(ByteSpan buffer, size_t end, uint16_t sequence, TRtpExtInfo& ext)
        : buffer_{buffer}, end_{end}, sequence_{sequence}, ext_{ext}
    {}

    bool Read(ByteView extension) { return ReadRecords(extension, false); }

    std::optional<size_t> PayloadOffset() const { return payloadOffset_; }
    // How many bytes of earlier fragments were put into the packet.
    size_t Inserted() const { return inserted_; }

private:
    // Holds only for views into the packet buffer, not for those into a joined block.
    size_t OffsetOf(ByteView part) const { return static_cast<size_t>(part.data() - buffer_.data()); }

    // Reads number, length and value until only zeros are left. False means a record that runs
    // past the end or a fragment that cannot be used; values taken before that stay in ext_.
    bool ReadRecords(ByteView bytes, bool inBlock)
    {
        const ByteView all = WithoutLeadingZeros(bytes);
        for (ByteReader in{all}; !WithoutLeadingZeros(in.Rest()).empty();) {
            const auto number = UserData_ReadLength(in);
            const auto length = UserData_ReadLength(in);
            const ByteView value = in.Bytes(length.value_or(0));
            if (!number || !length || !in.Ok())
                return false;

            const Tag tag{*number};
            // A payload record does not end the reading, and a later one replaces it. Inside a
            // block its value lies outside the packet buffer, so FinishBlock works out the offset
            // instead.
            if (tag == Tag::Payload) {
                ext_.records.header = value;
                ext_.records.upToHeader = all.first(in.Position());
                if (!inBlock)
                    payloadOffset_ = OffsetOf(value);
            } else if (tag < Tag::FirstFragment || tag > Tag::LastFragment) {
                TakeValue(tag, value);
            } else if (inBlock || !AddFragment(tag, value)) {
                // Refusing fragments inside a block keeps the recursion to one level, and keeps
                // ext_.block unchanged while it is being read.
                return false;
            } else if (tag == Tag::LastFragment) {
                // Records behind a last fragment are not read.
                return FinishBlock(value);
            }
        }
        return true;
    }

    // Values of an unfit size are passed over without refusing the packet. The changed flags are
    // gathered with |=, so a second record with the same text does not clear them.
    void TakeValue(Tag tag, ByteView value)
    {
        RtpExtRecords& records = ext_.records;
        if (tag == Tag::Text)
            records.textChanged |= KeepText(ext_.text, value.first(std::min(value.size(), kMaxText)));
        else if (tag == Tag::ShortText && value.size() <= kMaxShortText)
            records.shortTextChanged |= KeepText(ext_.shortText, value);
        else if (tag == Tag::VideoConfig && value.size() <= kMaxConfig)
            records.videoConfig = value;
        else if (tag == Tag::AudioConfig && value.size() <= kMaxConfig)
            records.audioConfig = value;
        else if (tag == Tag::UserData)
            records.userData = value;
        else if (tag == Tag::MediaWords && value.size() >= kMediaWordsSize)
            records.mediaWords = value.first(kMediaWordsSize);
    }

    bool AddFragment(Tag tag, ByteView value)
    {
        // A fragment continues the block if this packet already added one or the packet just
        // before it did; the cast lets 0 follow 65535.
        const bool followsOn = addedFragment_ || ext_.blockSequence == static_cast<uint16_t>(sequence_ - 1);
        if (tag == Tag::FirstFragment)
            ext_.block.clear();
        else if (!followsOn)
            return false;
        // Cleared before the size check, so that a block that grew too large cannot be continued
        // by the next packet.
        ext_.blockSequence.reset();
        // The block never passes the limit, so the subtraction cannot wrap.
        if (value.size() > kMaxBlock - ext_.block.size())
            return false;
        ext_.block.insert(ext_.block.end(), value.begin(), value.end());
        if (tag != Tag::LastFragment)
            ext_.blockSequence = sequence_;
        return addedFragment_ = true;
    }

    // Reads the joined block and finds the payload's start in the packet, to which only the last
    // fragment is sure to belong.
    bool FinishBlock(ByteView lastFragment)
    {
        const ByteView block{ext_.block};
        const RtpExtRecords before = ext_.records;
        // Emptied to tell whether the block brings a payload record. If it does not, the one read
        // earlier from this packet, if any, is put back along with its offset.
        ext_.records.header.reset();
        if (!ReadRecords(block, true))
            return false;
        if (!ext_.records.header) {
            ext_.records.header = before.header;
            return true;
        }

        const size_t payloadInBlock = static_cast<size_t>(ext_.records.header->data() - block.data());
        const size_t fragmentInBlock = block.size() - lastFragment.size();
        const size_t fragment = OffsetOf(lastFragment);
        // With a block of 300 bytes whose last fragment has 100, a payload at 250 starts 50 bytes
        // into that fragment, which is already in the packet.
        if (payloadInBlock >= fragmentInBlock) {
            payloadOffset_ = fragment + (payloadInBlock - fragmentInBlock);
            return true;
        }
        // In the same block a payload at 120 has 80 bytes in earlier fragments, and these must go
        // in front of the last one.
        const ByteView earlier = block.subspan(payloadInBlock, fragmentInBlock - payloadInBlock);
        // The room begins where the payload ends, so RTP padding may be overwritten.
        if (earlier.size() > buffer_.size() - end_)
            return false;
        // Everything from the fragment on moves back by those 80 bytes, which then take its place.
        // The shift must come first, or the copy would overwrite the fragment. Records in front of
        // the fragment do not move.
        const ByteSpan moved = buffer_.first(end_ + earlier.size()).subspan(fragment);
        std::shift_right(moved.begin(), moved.end(), static_cast<ptrdiff_t>(earlier.size()));
        std::ranges::copy(earlier, moved.begin());
        payloadOffset_ = fragment;
        inserted_ = earlier.size();
        return true;
    }

    const ByteSpan buffer_;
    const size_t end_;
    const uint16_t sequence_;
    TRtpExtInfo& ext_;
    std::optional<size_t> payloadOffset_;
    size_t inserted_ = 0;
    bool addedFragment_ = false;
};

} // namespace

std::optional<RtpHeader> ParseRtp(ByteView packet)
{
    ByteReader in{packet};
    const uint8_t flags = in.U8();
    const uint8_t second = in.U8();
    RtpHeader header;
    header.marker = (second & kMarkerBit) != 0;
    header.payloadType = second & kPayloadTypeMask;
    header.sequence = in.U16BE();
    header.timestamp = in.U32BE();
    header.ssrc = in.U32BE();
    // Up to 15 contributing sources of four bytes each.
    in.Skip(4 * (flags & kCsrcCountMask));
    if (flags & kExtensionBit) {
        header.extensionProfile = in.U16BE();
        header.extension = in.Bytes(4 * size_t{in.U16BE()});
    }
    // The reads above are checked here all at once, so nothing taken from the header may be used
    // earlier.
    if (!in.Ok() || flags >> 6 != kRtpVersion)
        return std::nullopt;

    // The last byte tells how many bytes of padding there are, itself included. The packet is not
    // empty, since its header has been read.
    const size_t padding = flags & kPaddingBit ? packet.back() : 0;
    if (padding > in.Remaining())
        return std::nullopt;
    header.payload = in.Rest().first(in.Remaining() - padding);
    return header;
}

std::optional<ReceivedRtp> ReadRtp(ByteSpan buffer, size_t length, TRtpExtInfo& ext)
{
    // Cleared first, so that a refused packet leaves no views from the one before.
    ext.records = {};
    if (length > std::min(kRtpMaxPacket, buffer.size()))
        return std::nullopt;
    const auto rtp = ParseRtp(buffer.first(length));
    if (!rtp)
        return std::nullopt;

    ReceivedRtp packet{.header = *rtp, .payload = rtp->payload};
    // Copies the records as they stand when it is called, so it must run after the reader and
    // after any reset of the header.
    const auto done = [&] {
        packet.records = ext.records;
        packet.text = ext.text;
        packet.shortText = ext.shortText;
        return packet;
    };
    const uint16_t profile = rtp->extensionProfile.value_or(0);
    // A packet without an extension, or with another profile, keeps its plain RTP payload.
    if (profile != kProfileRecords && profile != kProfileRecordsWithHeader)
        return done();

    const auto offsetOf = [&](ByteView part) { return static_cast<size_t>(part.data() - buffer.data()); };
    const size_t headerSize = offsetOf(rtp->payload);
    const size_t end = headerSize + rtp->payload.size();
    ExtensionReader reader{buffer, end, rtp->sequence, ext};
    // Unreadable records, or none that places the payload, do not refuse the packet: it falls back
    // to the plain payload and keeps the other values read so far.
    if (!reader.Read(rtp->extension) || !reader.PayloadOffset()) {
        ext.records.header.reset();
        return done();
    }
    const size_t offset = *reader.PayloadOffset();
    packet.payloadHasServerHeader = true;
    packet.payload = buffer.first(end + reader.Inserted()).subspan(offset);
    // With 260 bytes before the RTP payload, a fragment at 160 and 80 bytes inserted, 260 + 80 -
    // 160 = 180 bytes of the payload come before the RTP payload proper.
    if (profile == kProfileRecordsWithHeader)
        packet.serverHeaderBytesInExtension = static_cast<uint32_t>(headerSize + reader.Inserted() - offset);
    return done();
}

TRtpHeaderInfo TRtpHeaderInfo::Of(const ReceivedRtp& packet)
{
    return {.marker = packet.header.marker,
            .sequence = packet.header.sequence,
            .timestamp = packet.header.timestamp,
            .ssrc = packet.header.ssrc,
            .payload = packet.payload,
            .extension = packet.payloadHasServerHeader,
            .bytesInExtension = packet.serverHeaderBytesInExtension,
            .capture = packet.capture};
}

// On failure `info` stays as it was. Running out of memory while joining a block leaves here as an
// exception.
Result RTPRTCP_ReadHeader(ByteSpan buffer, size_t length, TRtpExtInfo& ext, TRtpHeaderInfo& info)
{
    const auto packet = ReadRtp(buffer, length, ext);
    if (!packet)
        return kFailed;
    info = TRtpHeaderInfo::Of(*packet);
    return kOk;
}

Result ReadRtpAndText(ByteSpan buffer, size_t length, TRtpExtInfo& ext, ReceivedRtp& packet, std::string& text)
{
    return CatchOutOfMemory([&] {
        auto read = ReadRtp(buffer, length, ext);
        if (!read)
            return kFailed;
        // What counts is a change of the short text; a new long text alone does not reach the
        // caller. The copy may throw, and coming first it leaves `packet` untouched then.
        if (read->records.shortTextChanged)
            text = read->text;
        packet = *read;
        return kOk;
    });
}

Result RTPRTCP_GetExtInfo(ByteSpan buffer, size_t length, TRtpExtInfo& ext, TRtpHeaderInfo& info, std::string& text)
{
    ReceivedRtp packet;
    const Result result = ReadRtpAndText(buffer, length, ext, packet, text);
    if (result == kOk)
        info = TRtpHeaderInfo::Of(packet);
    return result;
}

} // namespace korvane
