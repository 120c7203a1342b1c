// What a server sends on the RTSP connection. The items must be the same however the bytes are split.
#include "foundation/base/text.h"
#include "streaming/rtsp/rtsp_login.h"
#include "streaming/rtsp/rtsp_message.h"

#include <cstdlib>
#include <vector>

using namespace korvane;

namespace {

void ReadFields(std::string_view header)
{
    ReadSessionField(header);
    ReadTransportField(header);
    ReadRtpInfoField(header, "trackID=1");
    ReadRangeStartMs(header);
    // A server that refuses every answer with the same challenge has two of them at most.
    RtspLogin login{"rtsp://cam", "user", "word", RtspAuthMode::None};
    for (int answers = 0; login.TakeChallenge(header, answers > 0) == RtspLogin::Verdict::Answer; ++answers) {
        const std::string line = login.AuthorizationLine("PLAY", "/");
        if (answers == 2 || line.empty() || line.find_first_of("\r\n") != line.size() - 2)
            std::abort();
    }
}

std::vector<std::string> Read(ByteView bytes, size_t pieceSize)
{
    using Kind = RtspItem::Kind;
    std::vector<std::string> items;
    RtspReader reader;
    for (ByteReader in{bytes}; !in.AtEnd();) {
        const ByteSpan room = reader.Room();
        const ByteView piece = in.Bytes(std::min({pieceSize, in.Remaining(), room.size()}));
        std::ranges::copy(piece, room.begin());
        reader.Add(piece.size());
        for (RtspItem item = reader.Next(); item.kind != Kind::Incomplete; item = reader.Next()) {
            items.push_back(std::string{AsText(item.frame)}.append(item.answer.header).append(item.answer.body));
            if (item.kind == Kind::Malformed || item.kind == Kind::TooLarge)
                return items;
            ReadFields(item.answer.header);
            if (item.kind == Kind::Request) {
                // Our answer is one header that ends where it should, whatever the request held.
                const std::string answer = AnswerToServer(item.request);
                items.push_back(answer);
                if (answer.find("\r\n\r\n") + 4 != answer.size())
                    std::abort();
            }
        }
    }
    return items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = AsText({data, size});
    ParseRtspUrl(text);
    if (StartsWithNoCase(text, "rtsp://")) {
        const std::string sent = RequestUrlOf(text);
        if (!sent.starts_with("rtsp://") || sent.substr(0, sent.find_first_of("/?#", 7)).find('@') != sent.npos)
            std::abort(); // no login goes into a request
    }
    for (const std::string_view base : {"rtsp://cam/live.sdp", "rtsp://cam/a/b?q=1/"}) {
        const std::string resolved = ResolveControlUrl(base, text);
        constexpr size_t kLongestUrl = 2048;
        if (!NamesSameServer(resolved, base) && resolved.size() <= kLongestUrl && !HasControlCharacter(text) &&
            resolved.starts_with(base))
            std::abort(); // what stands on the base is on its server
    }
    if (Read({data, size}, size) != Read({data, size}, 1 + size % 31))
        std::abort();
    return 0;
}
