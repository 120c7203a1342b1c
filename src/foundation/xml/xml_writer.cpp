#include "foundation/base/text.h"
#include "foundation/xml/document.h"

#include <algorithm>
#include <cstring>

namespace korvane {
namespace {

enum class Side { Before, After };

constexpr std::string_view kLineEnd = "\r\n";

// Replaces `removed` characters at `at`, and moves every offset that lies behind them.
Result Splice(XmlDocument& document, size_t at, size_t removed, std::string_view text)
{
    const size_t length = document.length - removed + text.size();
    if (length >= document.buffer.size())
        return document.Fail(kXmlErrBufferFull, "Buffer almost overrun!");
    char* const place = document.buffer.data() + at;
    std::memmove(place + text.size(), place + removed, document.length - at - removed);
    std::ranges::copy(text, place);
    document.length = length;
    document.buffer[length] = '\0';

    for (XmlElement& element : std::span{document.elements}.subspan(1)) {
        for (size_t* offset : {&element.start, &element.startTagEnd, &element.endTag, &element.end}) {
            if (*offset >= at + removed)
                *offset = *offset - removed + text.size();
        }
    }
    return kOk;
}

// Where a new child of a parent that has an end tag goes. Line ends stay with the element before it.
size_t InsertionPoint(const XmlDocument& document, XmlIndex parent, XmlIndex neighbour, Side side)
{
    const XmlElement& element = document.elements[neighbour ? neighbour : parent];
    size_t point;
    if (neighbour)
        point = side == Side::After ? element.end + 1 : element.start;
    else
        point = side == Side::After ? element.endTag : element.startTagEnd + 1;
    const size_t next = document.Text().find_first_not_of(kXmlBlanks, point);
    return next < document.length && document.Text()[next] == '<' ? next : point;
}

// Puts the line into the text and returns in `start` where it begins.
Result PlaceLine(XmlDocument& document, XmlIndex parent, XmlIndex neighbour, Side side, const std::string& line,
                 size_t& start)
{
    if (parent == 0)
        return Splice(document, start = 0, 0, line);

    XmlElement& outer = document.elements[parent];
    if (!outer.SelfClosing()) {
        const std::string front{outer.endTag == outer.startTagEnd + 1 ? kLineEnd : ""};
        const size_t point = InsertionPoint(document, parent, neighbour, side);
        start = point + front.size();
        return Splice(document, point, 0, front + line);
    }

    // <a/> keeps its last ">", which now ends </a>.
    const size_t slash = outer.endTag;
    const std::string front = std::string{">"}.append(kLineEnd);
    const Result result = Splice(document, slash, 1, (front + line).append("</").append(document.Name(parent)));
    if (result == kOk) {
        start = slash + front.size();
        outer.startTagEnd = slash;
        outer.endTag = start + line.size();
    }
    return result;
}

Result AddElement(XmlDocument& document, XmlIndex parent, XmlIndex& position, Side side, std::string_view name,
                  const char* value)
{
    if (parent == 0 && document.elements[0].firstChild)
        return kXmlErrNoPosition;
    if (document.Full())
        return document.Fail(kXmlErrTableFull, "Element number limitation!");

    std::string line = std::string{"<"}.append(name).append(value ? ">" : "/>");
    const size_t startTagLength = line.size();
    if (value)
        line += XmlEscape(value, false);
    const size_t endTagOffset = value ? line.size() : line.size() - 2;
    if (value)
        line.append("</").append(name).append(">");
    const size_t length = line.size();

    size_t start = 0;
    if (const Result result = PlaceLine(document, parent, position, side, line.append(kLineEnd), start); result != kOk)
        return result;

    XmlIndex previous = 0;
    for (XmlIndex index = document.elements[parent].firstChild; index && document.elements[index].start < start;
         index = document.elements[index].nextSibling)
        previous = index;
    position =
        document.Link({start, start + startTagLength - 1, start + endTagOffset, start + length - 1, parent}, previous);
    return kOk;
}

Result AddSibling(XmlDocument& document, Side side, std::string_view name, const char* value)
{
    if (!IsXmlName(name))
        return kFailed;
    const Result result = CatchOutOfMemory(
        [&] { return AddElement(document, document.parent, document.current, side, name, value); }, kFailed);
    if (result == kOk)
        document.child = 0;
    return result;
}

Result AddChild(XmlDocument& document, Side side, std::string_view name, const char* value)
{
    if (!IsXmlName(name))
        return kFailed;
    if (!document.current)
        return kXmlErrNoPosition;
    return CatchOutOfMemory([&] { return AddElement(document, document.current, document.child, side, name, value); },
                            kFailed);
}

Result WriteAttribute(XmlDocument& document, XmlIndex index, std::string_view name, std::string_view value)
{
    if (!IsXmlName(name))
        return kFailed;
    if (!index)
        return kXmlErrNoPosition;
    const auto set = [&] {
        const std::string escaped = XmlEscape(value, true);
        const std::string quoted = '"' + escaped + '"';
        if (const auto old = document.FindAttribute(index, name))
            return Splice(document, old->value.offset, old->value.text.size(), old->value.quoted ? escaped : quoted);
        const XmlElement& element = document.elements[index];
        return Splice(document, std::min(element.endTag, element.startTagEnd), 0,
                      std::string{" "}.append(name).append("=").append(quoted));
    };
    return CatchOutOfMemory(set, kFailed);
}

} // namespace

bool IsXmlName(std::string_view name)
{
    const auto starts = [](char c) { return (ToLower(c) >= 'a' && ToLower(c) <= 'z') || c == '_'; };
    const auto continues = [&](char c) { return starts(c) || IsDigit(c) || c == '-' || c == '.' || c == ':'; };
    return !name.empty() && starts(name[0]) && std::ranges::all_of(name, continues);
}

Result XmlDocument::AppendElement(std::string_view name, const char* value)
{
    return AddSibling(*this, Side::After, name, value);
}

Result XmlDocument::InsertElement(std::string_view name, const char* value)
{
    return AddSibling(*this, Side::Before, name, value);
}

Result XmlDocument::AppendChild(std::string_view name, const char* value)
{
    return AddChild(*this, Side::After, name, value);
}

Result XmlDocument::InsertChild(std::string_view name, const char* value)
{
    return AddChild(*this, Side::Before, name, value);
}

Result XmlDocument::SetAttribute(std::string_view name, std::string_view value)
{
    return WriteAttribute(*this, current, name, value);
}

Result XmlDocument::SetChildAttribute(std::string_view name, std::string_view value)
{
    return WriteAttribute(*this, child, name, value);
}

} // namespace korvane
