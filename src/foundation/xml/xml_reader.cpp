#include "foundation/base/text.h"
#include "foundation/xml/document.h"

#include <algorithm>

namespace korvane {
namespace {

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
Result Get(const XmlDocument& document, XmlIndex position, std::span<char> out, Read read)
{
    if (out.size() < kSmallestOutput)
        return kFailed;
    if (position == 0)
        return kXmlErrNoPosition;
    const auto copy = [&] {
        const Value value = read(document, position);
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

Result ReadAttribute(const XmlDocument& document, XmlIndex position, std::string_view name, size_t skip,
                     std::span<char> out)
{
    return Get(document, position, out, [&](const XmlDocument& in, XmlIndex index) {
        const auto attribute = in.FindAttribute(index, name, skip);
        return attribute ? Value{XmlUnescape(attribute->value.text)} : std::nullopt;
    });
}

void Attach(XmlDocument& document, std::span<char> buffer, size_t length)
{
    document.RewindAll();
    document.elements.assign(1, {});
    document.buffer = buffer;
    document.length = length;
}

} // namespace

Result XmlDocument::Create(const XmlOptions& options, XmlDocumentPtr& created)
{
    if (options.version != kXmlVersion)
        return kXmlErrVersion;
    const auto create = [&] {
        auto document = std::make_unique<XmlDocument>();
        if (options.elementCount == 0 || options.elementCount >= document->elements.max_size())
            return kFailed;
        document->elementLimit = options.elementCount;
        document->elements.reserve(document->elementLimit + 1);
        Attach(*document, {}, 0);
        created = std::move(document);
        return kOk;
    };
    return CatchOutOfMemory(create, kFailed);
}

Result XmlDocument::SetText(std::span<char> text, size_t textLength)
{
    if (text.size() < kSmallestBuffer || textLength > text.size())
        return kFailed;
    Attach(*this, text, textLength);
    if (textLength == 0) {
        std::ranges::fill(text, '\0');
        return Fail(kOk, "Empty document");
    }
    const Result result = CatchOutOfMemory([&] { return Parse(); }, kFailed);
    if (Failed(result))
        Attach(*this, {}, 0);
    return result;
}

bool XmlDocument::FindNext(std::string_view name)
{
    const XmlIndex found = FindSibling(*this, parent, current, name);
    if (!found)
        return false;
    current = found;
    child = 0;
    return true;
}

bool XmlDocument::FindNextChild(std::string_view name)
{
    if (!current && !FindNext())
        return false;
    const XmlIndex found = FindSibling(*this, current, child, name);
    if (found)
        child = found;
    return found != 0;
}

bool XmlDocument::Descend()
{
    if (!current)
        return false;
    parent = current;
    current = child;
    child = 0;
    return true;
}

bool XmlDocument::Ascend()
{
    if (!parent)
        return false;
    child = current;
    current = parent;
    parent = elements[parent].parent;
    return true;
}

void XmlDocument::RewindChildren()
{
    child = 0;
}

void XmlDocument::RewindCurrent()
{
    child = current = 0;
}

void XmlDocument::RewindAll()
{
    child = current = parent = 0;
}

Result XmlDocument::GetName(std::span<char> out) const
{
    return Get(*this, current, out, ReadName);
}

Result XmlDocument::GetChildName(std::span<char> out) const
{
    return Get(*this, child, out, ReadName);
}

Result XmlDocument::GetText(std::span<char> out) const
{
    return Get(*this, current, out, ReadText);
}

Result XmlDocument::GetChildText(std::span<char> out) const
{
    return Get(*this, child, out, ReadText);
}

Result XmlDocument::GetAttribute(std::string_view name, std::span<char> out) const
{
    return name.empty() ? kFailed : ReadAttribute(*this, current, name, 0, out);
}

Result XmlDocument::GetChildAttribute(std::string_view name, std::span<char> out) const
{
    return name.empty() ? kFailed : ReadAttribute(*this, child, name, 0, out);
}

Result XmlDocument::GetAttributeAt(size_t index, std::span<char> out) const
{
    return ReadAttribute(*this, current, {}, index, out);
}

Result XmlDocument::GetChildAttributeAt(size_t index, std::span<char> out) const
{
    return ReadAttribute(*this, child, {}, index, out);
}

Result XmlDocument::GetElementText(std::span<char> out) const
{
    return Get(*this, current, out, [](const XmlDocument& in, XmlIndex index) {
        return Value{in.Text().substr(0, in.elements[index].end + 1).substr(in.elements[index].start)};
    });
}

Result XmlDocument::GetLastError(std::span<char> out) const
{
    if (out.size() < kSmallestOutput)
        return kFailed;
    CopyText(out, error[0] ? error : "No error occurs");
    return kOk;
}

} // namespace korvane
