// The handle form of the XML document, for callers that keep a document by handle. Each function is the member of
// XmlDocument of the same name; a null handle gives -1, or false.
#pragma once

#include "foundation/xml/document.h"

namespace korvane {

using HXmlDoc = XmlDocument*;

Result XmlParser_Create(HXmlDoc* document, const XmlOptions& options);
Result XmlParser_Release(HXmlDoc* document);

Result XmlParser_SetText(HXmlDoc document, std::span<char> buffer, size_t length);

bool XmlParser_FindNext(HXmlDoc document, std::string_view name = {});
bool XmlParser_FindNextChild(HXmlDoc document, std::string_view name = {});
bool XmlParser_Descend(HXmlDoc document);
bool XmlParser_Ascend(HXmlDoc document);
Result XmlParser_RewindChildren(HXmlDoc document);
Result XmlParser_RewindCurrent(HXmlDoc document);
Result XmlParser_RewindAll(HXmlDoc document);

Result XmlParser_GetName(HXmlDoc document, std::span<char> out);
Result XmlParser_GetChildName(HXmlDoc document, std::span<char> out);
Result XmlParser_GetText(HXmlDoc document, std::span<char> out);
Result XmlParser_GetChildText(HXmlDoc document, std::span<char> out);
Result XmlParser_GetAttribute(HXmlDoc document, std::string_view name, std::span<char> out);
Result XmlParser_GetChildAttribute(HXmlDoc document, std::string_view name, std::span<char> out);
Result XmlParser_GetAttributeAt(HXmlDoc document, size_t index, std::span<char> out);
Result XmlParser_GetChildAttributeAt(HXmlDoc document, size_t index, std::span<char> out);
Result XmlParser_GetElementText(HXmlDoc document, std::span<char> out);
Result XmlParser_GetLastError(HXmlDoc document, std::span<char> out);

Result XmlParser_AppendElement(HXmlDoc document, std::string_view name, const char* value);
Result XmlParser_InsertElement(HXmlDoc document, std::string_view name, const char* value);
Result XmlParser_AppendChild(HXmlDoc document, std::string_view name, const char* value);
Result XmlParser_InsertChild(HXmlDoc document, std::string_view name, const char* value);
Result XmlParser_SetAttribute(HXmlDoc document, std::string_view name, std::string_view value);
Result XmlParser_SetChildAttribute(HXmlDoc document, std::string_view name, std::string_view value);

} // namespace korvane
