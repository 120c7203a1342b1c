#include "foundation/xml/xml_parser.h"

#include <utility>

namespace korvane {
namespace {

// Runs a change that cannot fail on a document that exists.
template <typename Change>
Result Changed(HXmlDoc document, Change change)
{
    if (!document)
        return kFailed;
    change(*document);
    return kOk;
}

} // namespace

Result XmlParser_Create(HXmlDoc* document, const XmlOptions& options)
{
    XmlDocumentPtr created;
    const Result result = document ? XmlDocument::Create(options, created) : kFailed;
    if (result == kOk)
        *document = created.release();
    return result;
}

Result XmlParser_Release(HXmlDoc* document)
{
    if (!document || !*document)
        return kFailed;
    delete std::exchange(*document, nullptr);
    return kOk;
}

Result XmlParser_SetText(HXmlDoc document, std::span<char> buffer, size_t length)
{
    return document ? document->SetText(buffer, length) : kFailed;
}

bool XmlParser_FindNext(HXmlDoc document, std::string_view name)
{
    return document && document->FindNext(name);
}

bool XmlParser_FindNextChild(HXmlDoc document, std::string_view name)
{
    return document && document->FindNextChild(name);
}

bool XmlParser_Descend(HXmlDoc document)
{
    return document && document->Descend();
}

bool XmlParser_Ascend(HXmlDoc document)
{
    return document && document->Ascend();
}

Result XmlParser_RewindChildren(HXmlDoc document)
{
    return Changed(document, [](XmlDocument& in) { in.RewindChildren(); });
}

Result XmlParser_RewindCurrent(HXmlDoc document)
{
    return Changed(document, [](XmlDocument& in) { in.RewindCurrent(); });
}

Result XmlParser_RewindAll(HXmlDoc document)
{
    return Changed(document, [](XmlDocument& in) { in.RewindAll(); });
}

Result XmlParser_GetName(HXmlDoc document, std::span<char> out)
{
    return document ? document->GetName(out) : kFailed;
}

Result XmlParser_GetChildName(HXmlDoc document, std::span<char> out)
{
    return document ? document->GetChildName(out) : kFailed;
}

Result XmlParser_GetText(HXmlDoc document, std::span<char> out)
{
    return document ? document->GetText(out) : kFailed;
}

Result XmlParser_GetChildText(HXmlDoc document, std::span<char> out)
{
    return document ? document->GetChildText(out) : kFailed;
}

Result XmlParser_GetAttribute(HXmlDoc document, std::string_view name, std::span<char> out)
{
    return document ? document->GetAttribute(name, out) : kFailed;
}

Result XmlParser_GetChildAttribute(HXmlDoc document, std::string_view name, std::span<char> out)
{
    return document ? document->GetChildAttribute(name, out) : kFailed;
}

Result XmlParser_GetAttributeAt(HXmlDoc document, size_t index, std::span<char> out)
{
    return document ? document->GetAttributeAt(index, out) : kFailed;
}

Result XmlParser_GetChildAttributeAt(HXmlDoc document, size_t index, std::span<char> out)
{
    return document ? document->GetChildAttributeAt(index, out) : kFailed;
}

Result XmlParser_GetElementText(HXmlDoc document, std::span<char> out)
{
    return document ? document->GetElementText(out) : kFailed;
}

Result XmlParser_GetLastError(HXmlDoc document, std::span<char> out)
{
    return document ? document->GetLastError(out) : kFailed;
}

Result XmlParser_AppendElement(HXmlDoc document, std::string_view name, const char* value)
{
    return document ? document->AppendElement(name, value) : kFailed;
}

Result XmlParser_InsertElement(HXmlDoc document, std::string_view name, const char* value)
{
    return document ? document->InsertElement(name, value) : kFailed;
}

Result XmlParser_AppendChild(HXmlDoc document, std::string_view name, const char* value)
{
    return document ? document->AppendChild(name, value) : kFailed;
}

Result XmlParser_InsertChild(HXmlDoc document, std::string_view name, const char* value)
{
    return document ? document->InsertChild(name, value) : kFailed;
}

Result XmlParser_SetAttribute(HXmlDoc document, std::string_view name, std::string_view value)
{
    return document ? document->SetAttribute(name, value) : kFailed;
}

Result XmlParser_SetChildAttribute(HXmlDoc document, std::string_view name, std::string_view value)
{
    return document ? document->SetChildAttribute(name, value) : kFailed;
}

} // namespace korvane
