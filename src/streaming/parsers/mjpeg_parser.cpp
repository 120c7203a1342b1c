// Framing and markers are read byte by byte. Segment payloads and scan data, which are nearly all of a stream, are
// searched for the few bytes that could matter and copied in bulk.
//
// A part's Content-Length is believed only as far as the bytes bear it out. A start-of-image marker inside scan data,
// or a delimiter line inside a picture, shows that the part was shorter, so damage never costs the next picture too.
#include "streaming/parsers/mjpeg_parser.h"

#include "foundation/base/text.h"
#include "streaming/parsers/jpeg_annotations.h"

#include <cstring>

namespace korvane {
namespace {

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kFirstSegmentMarker = 0xC0;
constexpr uint8_t kFirstRestart = 0xD0;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr std::string_view kStartOfImageBytes = "\xFF\xD8";
constexpr std::string_view kEndOfImageBytes = "\xFF\xD9";
constexpr size_t kLengthFieldSize = 2;

constexpr size_t kMaxBoundary = 255;
constexpr size_t kMaxPartHeaders = 127;
constexpr std::string_view kDelimiterLead = "\n--";

// The last bytes seen, so that a pattern is found wherever the stream was split and however it overlaps itself.
class RecentBytes {
public:
    static constexpr size_t kKept = 512;

    void Push(ByteView bytes)
    {
        const std::string_view text = AsText(bytes.last(std::min(bytes.size(), kKept)));
        if (text.size() > bytes_.size() - size_) {
            Last(kKept).copy(bytes_.data(), kKept);
            size_ = kKept;
        }
        size_ += text.copy(&bytes_[size_], text.size());
    }
    void Clear() { size_ = 0; }
    bool EndsWith(std::string_view text) const
    {
        return !text.empty() && size_ != 0 && bytes_[size_ - 1] == text.back() && Last(size_).ends_with(text);
    }
    std::string_view Last(size_t count) const { return std::string_view{bytes_.data(), size_}.substr(size_ - count); }

private:
    std::array<char, 4 * kKept> bytes_{};
    size_t size_ = 0;
};

class MjpegParser final : public FrameParser {
public:
    explicit MjpegParser(MediaDataParser& host) : host_{host}, annotations_{host}
    {
        delimiter_.reserve(kDelimiterLead.size() + kMaxBoundary);
    }

    Result Parse(const MediaPacket& packet) override
    {
        result_ = kOk;
        for (ByteView rest = packet.bytes; !rest.empty();) {
            const ByteView inPart = rest.first(std::min(rest.size(), partLeft_.value_or(rest.size())));
            rest = rest.subspan(state_ == State::Scan ? ReadScan(inPart) : ReadRun(inPart.first(RunLength(inPart))));
            if (partLeft_ == 0u)
                EndPart();
        }
        return result_;
    }

private:
    enum class State {
        FindMultipart,
        Boundary,
        FindBoundary,
        PartHeaders,
        FindPicture,
        MarkerPrefix,
        Marker,
        SegmentLength,
        SegmentPayload,
        Scan,
        Trailer, // a picture has ended, but its part goes on
    };

    bool InPicture() const { return state_ >= State::MarkerPrefix; }
    std::string_view Boundary() const { return std::string_view{delimiter_}.substr(kDelimiterLead.size()); }

    void Enter(State state)
    {
        state_ = state;
        count_ = 0;
    }

    void CountInPart(size_t bytes)
    {
        if (partLeft_)
            *partLeft_ -= bytes;
    }

    // How many bytes can be taken at once, because only the last of them can end anything.
    size_t RunLength(ByteView bytes) const
    {
        if (state_ != State::SegmentPayload)
            return 1;
        const std::string_view payload = AsText(bytes).substr(0, payloadSize_ - count_);
        const size_t candidate = delimiter_.empty() ? payload.npos : payload.find(delimiter_.back());
        return std::min(candidate, payload.size() - 1) + 1;
    }

    // Returns the number of bytes used.
    size_t ReadRun(ByteView run)
    {
        CountInPart(run.size());
        recent_.Push(run);
        count_ += run.size();
        if (state_ >= State::FindPicture && recent_.EndsWith(delimiter_)) {
            EndPart();
            Enter(State::PartHeaders);
        } else if (InPicture()) {
            if (Gather(run))
                ReadPictureByte(run.back());
        } else if (recent_.EndsWith(kStartOfImageBytes)) {
            BeginPicture();
        } else {
            ReadFramingByte(run.back());
        }
        return run.size();
    }

    void ReadFramingByte(uint8_t byte)
    {
        if (state_ == State::FindMultipart && recent_.EndsWith("boundary="))
            Enter(State::Boundary);
        else if (state_ == State::Boundary && byte == '\n')
            TakeBoundary();
        else if (state_ == State::FindBoundary && recent_.EndsWith(Boundary()))
            Enter(State::PartHeaders);
        else if (state_ == State::PartHeaders && recent_.EndsWith("\r\n\r\n"))
            TakePartHeaders(4);
        else if (state_ == State::PartHeaders && recent_.EndsWith("\n\n"))
            TakePartHeaders(2);
    }

    void TakeBoundary()
    {
        std::string_view text = count_ <= RecentBytes::kKept ? recent_.Last(count_) : "";
        text = Trim(TakeUntil(text, ';'));
        // Cameras differ in whether the parameter is quoted and whether it includes the delimiter's hyphens.
        // Simulated camera: --mjpeg-style quoted-boundary.
        text.remove_prefix(std::min(text.find_first_not_of('"'), text.size()));
        text = TakeUntil(text, '"');
        if (text.starts_with("--"))
            text.remove_prefix(2);
        if (!text.empty() && text.size() <= kMaxBoundary)
            delimiter_.assign(kDelimiterLead).append(text);
        NextPart();
    }

    // Simulated camera: --no-length.
    void TakePartHeaders(size_t emptyLineSize)
    {
        constexpr std::string_view kName = "Content-Length:";
        const std::string_view headers = count_ <= kMaxPartHeaders + emptyLineSize ? recent_.Last(count_) : "";
        Enter(State::FindPicture);
        if (const size_t at = FindNoCase(headers, kName); at != headers.npos) {
            if (const int length = LeadingNumber(headers.substr(at + kName.size())); length >= 0)
                partLeft_ = static_cast<size_t>(length);
        }
    }

    void BeginPicture()
    {
        host_.DropFrame();
        annotations_.BeginPicture();
        pictureEnd_ = 0;
        Enter(State::MarkerPrefix);
        Gather(AsBytes(kStartOfImageBytes));
    }

    void ReadPictureByte(uint8_t byte)
    {
        switch (state_) {
        case State::MarkerPrefix: byte == kMarkerPrefix ? Enter(State::Marker) : EndPart(); break;
        case State::Marker: ReadMarker(byte); break;
        case State::SegmentLength:
            if (count_ == kLengthFieldSize)
                BeginSegment();
            break;
        case State::SegmentPayload:
            if (count_ == payloadSize_)
                EndSegment();
            break;
        default:
            if (recent_.EndsWith(kEndOfImageBytes))
                pictureEnd_ = host_.Frame().size();
        }
    }

    void ReadMarker(uint8_t marker)
    {
        marker_ = marker;
        if (marker == kStartOfImage) {
            BeginPicture();
        } else if (marker == kStartOfScan) {
            afterPrefix_ = false;
            Enter(State::Scan);
        } else if (marker < kFirstSegmentMarker || (marker >= kFirstRestart && marker <= kEndOfImage)) {
            EndPart();
        } else if (marker != kMarkerPrefix) {
            Enter(State::SegmentLength);
        }
    }

    void BeginSegment()
    {
        const size_t length = ByteReader{host_.Frame().last(kLengthFieldSize)}.U16BE();
        if (length < kLengthFieldSize)
            return EndPart();
        payloadSize_ = length - kLengthFieldSize;
        payloadSize_ == 0 ? EndSegment() : Enter(State::SegmentPayload);
    }

    void EndSegment()
    {
        annotations_.OnSegment(marker_, host_.Frame().last(payloadSize_));
        Enter(State::MarkerPrefix);
    }

    // The index of the code byte of the first start- or end-of-image marker, or the size when there is none.
    size_t FindImageMarker(ByteView bytes)
    {
        for (size_t at = 0; at < bytes.size();) {
            if (afterPrefix_) {
                if (bytes[at] == kStartOfImage || bytes[at] == kEndOfImage)
                    return at;
                afterPrefix_ = bytes[at++] == kMarkerPrefix;
            } else if (const void* prefix = std::memchr(&bytes[at], kMarkerPrefix, bytes.size() - at)) {
                at = static_cast<size_t>(static_cast<const uint8_t*>(prefix) - bytes.data()) + 1;
                afterPrefix_ = true;
            } else {
                break;
            }
        }
        return bytes.size();
    }

    // Returns the number of bytes used.
    size_t ReadScan(ByteView bytes)
    {
        const size_t marker = FindImageMarker(bytes);
        const size_t used = std::min(marker + 1, bytes.size());
        CountInPart(used);
        // Should the picture be given up here, its last byte may be the first half of the next one's marker.
        recent_.Clear();
        recent_.Push(bytes.first(used).last(1));
        if (marker < bytes.size() && bytes[marker] == kStartOfImage) {
            partLeft_.reset();
            BeginPicture();
        } else if (Gather(bytes.first(used)) && marker < bytes.size()) {
            pictureEnd_ = host_.Frame().size();
            partLeft_ ? Enter(State::Trailer) : EndPart();
        }
        return used;
    }

    bool Gather(ByteView bytes)
    {
        const Result result = host_.AppendFrame(bytes);
        if (Failed(result)) {
            result_ = result;
            pictureEnd_ = 0;
            NextPart();
        }
        return !Failed(result);
    }

    // Hands up the part's picture if it is whole.
    void EndPart()
    {
        if (InPicture() && pictureEnd_ != 0) {
            host_.TruncateFrame(pictureEnd_);
            host_.ReportDiDo();
            if (const Result result = annotations_.PrependHeader(); Failed(result))
                result_ = result;
            else
                host_.FlushFrame();
        }
        host_.DropFrame();
        NextPart();
    }

    void NextPart()
    {
        partLeft_.reset();
        Enter(delimiter_.empty() ? State::FindPicture : State::FindBoundary);
    }

    MediaDataParser& host_;
    JpegAnnotations annotations_;
    Result result_ = kOk;

    State state_ = State::FindMultipart;
    size_t count_ = 0; // bytes read in this state
    RecentBytes recent_;
    std::string delimiter_; // empty while no boundary is known
    std::optional<size_t> partLeft_;

    uint8_t marker_ = 0;
    size_t payloadSize_ = 0;
    bool afterPrefix_ = false;
    size_t pictureEnd_ = 0; // behind the last end-of-image marker so far
};

} // namespace

void SC_2K_RegisterParser()
{
    MediaDataParser_Register(ParserType::Mjpeg, [](MediaDataParser& host) -> std::unique_ptr<FrameParser> {
        return std::make_unique<MjpegParser>(host);
    });
}

} // namespace korvane
