#include "foundation/base/text.h"
#include "foundation/xml/document.h"

#include <algorithm>

namespace korvane {
namespace {

using Position = XmlIndex XmlDocument::*;
using Value = std::optional<std::string>;

constexpr size_t kSmallestOutput = 2;
constexpr size_t kSmallestBuffer = 3;

XmlIndex FindSibling(const XmlDocument& document, XmlIndex parent, XmlIndex after, std::string_view name)
{
    XmlIndex index = after ? document.elements[after].nextSibling : document.elements[parent].firstChild;
    while (index && !name.empty() && !XmlNameMatches(name, document.Name(index)))
        index = document.elements[index].nextSibling;
    return index;
}

// Copies out what `read` finds for the element at that position.
template <typename Read>
Result Get(HXmlDoc document, Position position, std::span<char> out, Read read)
{
    if (!document || out.size() < kSmallestOutput)
        return kFailed;
    if (document->*position == 0)
        return kXmlErrNoPosition;
    const auto copy = [&] {
        const Value value = read(*document, document->*position);
        CopyText(out, value.value_or(""));
        return value ? kOk : kXmlErrNoValue;
    };
    return CatchOutOfMemory(copy, kFailed);
}

Value ReadName(const XmlDocument& document, XmlIndex index)
{
    return std::string{document.Name(index)};
}

Value ReadText(const XmlDocument& document, XmlIndex index)
{
    constexpr std::string_view kCdata = "<![CDATA[";
    const XmlElement& element = document.elements[index];
    if (element.firstChild)
        return std::nullopt;
    if (element.SelfClosing())
        return "";
    const std::string_view content = document.Text().substr(0, element.endTag).substr(element.startTagEnd + 1);
    const std::string_view trimmed = Trim(content);
    if (const size_t end = trimmed.find("]]>"); trimmed.starts_with(kCdata) && end != std::string_view::npos)
        return XmlUnescape(trimmed.substr(0, end).substr(kCdata.size()));
    return XmlUnescape(content);
}

Result GetAttribute(HXmlDoc document, Position position, std::string_view name, size_t skip, std::span<char> out)
{
    return Get(document, position, out, [&](const XmlDocument& in, XmlIndex index) {
        const auto attribute = in.FindAttribute(index, name, skip);
        return attribute ? Value{XmlUnescape(attribute->value.text)} : std::nullopt;
    });
}

Result Rewind(HXmlDoc document, std::initializer_list<Position> positions)
{
    if (!document)
        return kFailed;
    for (const Position position : positions)
        document->*position = 0;
    return kOk;
}

void Attach(XmlDocument& document, std::span<char> buffer, size_t length)
{
    // Rewinding a document that exists cannot fail.
    IgnoreResult(XmlParser_RewindAll(&document));
    document.elements.assign(1, {});
    document.buffer = buffer;
    document.length = length;
}

} // namespace

Result XmlParser_Create(HXmlDoc* document, const XmlOptions& options)
{
    if (!document)
        return kFailed;
    if (options.version != kXmlVersion)
        return kXmlErrVersion;
    const auto create = [&] {
        auto created = std::make_unique<XmlDocument>();
        if (options.elementCount == 0 || options.elementCount >= created->elements.max_size())
            return kFailed;
        created->elementLimit = options.elementCount;
        created->elements.reserve(created->elementLimit + 1);
        Attach(*created, {}, 0);
        *document = created.release();
        return kOk;
    };
    return CatchOutOfMemory(create, kFailed);
}

Result XmlParser_Release(HXmlDoc* document)
{
    if (!document || !*document)
        return kFailed;
    delete *document;
    *document = nullptr;
    return kOk;
}

Result XmlParser_SetText(HXmlDoc document, std::span<char> buffer, size_t length)
{
    if (!document || buffer.size() < kSmallestBuffer || length > buffer.size())
        return kFailed;
    Attach(*document, buffer, length);
    if (length == 0) {
        std::ranges::fill(buffer, '\0');
        return document->Fail(kOk, "Empty document");
    }
    const Result result = CatchOutOfMemory([&] { return document->Parse(); }, kFailed);
    if (Failed(result))
        Attach(*document, {}, 0);
    return result;
}

std::string_view XmlParser_GetDocumentText(HXmlDoc document)
{
    return document ? document->Text() : std::string_view{};
}

bool XmlParser_FindNext(HXmlDoc document, std::string_view name)
{
    const XmlIndex found = document ? FindSibling(*document, document->parent, document->current, name) : 0;
    if (!found)
        return false;
    document->current = found;
    document->child = 0;
    return true;
}

bool XmlParser_FindNextChild(HXmlDoc document, std::string_view name)
{
    if (!document || (!document->current && !XmlParser_FindNext(document)))
        return false;
    const XmlIndex found = FindSibling(*document, document->current, document->child, name);
    if (found)
        document->child = found;
    return found != 0;
}

bool XmlParser_Descend(HXmlDoc document)
{
    if (!document || !document->current)
        return false;
    document->parent = document->current;
    document->current = document->child;
    document->child = 0;
    return true;
}

bool XmlParser_Ascend(HXmlDoc document)
{
    if (!document || !document->parent)
        return false;
    document->child = document->current;
    document->current = document->parent;
    document->parent = document->elements[document->parent].parent;
    return true;
}

Result XmlParser_RewindChildren(HXmlDoc document)
{
    return Rewind(document, {&XmlDocument::child});
}

Result XmlParser_RewindCurrent(HXmlDoc document)
{
    return Rewind(document, {&XmlDocument::child, &XmlDocument::current});
}

Result XmlParser_RewindAll(HXmlDoc document)
{
    return Rewind(document, {&XmlDocument::child, &XmlDocument::current, &XmlDocument::parent});
}

Result XmlParser_GetName(HXmlDoc document, std::span<char> out)
{
    return Get(document, &XmlDocument::current, out, ReadName);
}

Result XmlParser_GetChildName(HXmlDoc document, std::span<char> out)
{
    return Get(document, &XmlDocument::child, out, ReadName);
}

Result XmlParser_GetText(HXmlDoc document, std::span<char> out)
{
    return Get(document, &XmlDocument::current, out, ReadText);
}

Result XmlParser_GetChildText(HXmlDoc document, std::span<char> out)
{
    return Get(document, &XmlDocument::child, out, ReadText);
}

Result XmlParser_GetAttribute(HXmlDoc document, std::string_view name, std::span<char> out)
{
    return name.empty() ? kFailed : GetAttribute(document, &XmlDocument::current, name, 0, out);
}

Result XmlParser_GetChildAttribute(HXmlDoc document, std::string_view name, std::span<char> out)
{
    return name.empty() ? kFailed : GetAttribute(document, &XmlDocument::child, name, 0, out);
}

Result XmlParser_GetAttributeAt(HXmlDoc document, size_t index, std::span<char> out)
{
    return GetAttribute(document, &XmlDocument::current, {}, index, out);
}

Result XmlParser_GetChildAttributeAt(HXmlDoc document, size_t index, std::span<char> out)
{
    return GetAttribute(document, &XmlDocument::child, {}, index, out);
}

Result XmlParser_GetElementText(HXmlDoc document, std::span<char> out)
{
    return Get(document, &XmlDocument::current, out, [](const XmlDocument& in, XmlIndex index) {
        return Value{in.Text().substr(0, in.elements[index].end + 1).substr(in.elements[index].start)};
    });
}

Result XmlParser_GetLastError(HXmlDoc document, std::span<char> out)
{
    if (!document || out.size() < kSmallestOutput)
        return kFailed;
    CopyText(out, document->error[0] ? document->error : "No error occurs");
    return kOk;
}

} // namespace korvane
