// A small XML reader and writer that works in place on one text buffer, which the caller owns and keeps alive.
//
// Reading indexes the text into a table of fixed size; writing edits the text and keeps the table in step. Three
// positions move through the document: the parent, the current element within it, and the child within that.
// A document belongs to one thread at a time.
#pragma once

#include "foundation/base/result.h"

#include <memory>
#include <span>
#include <string_view>

namespace korvane {

struct XmlDocument;
using HXmlDoc = XmlDocument*;

inline constexpr uint32_t kXmlVersion = 0x2000001;

// A bad argument and a failed allocation give -1.
inline constexpr Result kXmlErrVersion{-2};
inline constexpr Result kXmlErrSyntax{-4};
inline constexpr Result kXmlErrNoPosition{-5}; // also for a second root element
inline constexpr Result kXmlErrNoValue{-6};    // no such attribute, or the element has children
inline constexpr Result kXmlErrTableFull{-8};
inline constexpr Result kXmlErrBufferFull{-16};

struct XmlOptions {
    uint32_t version = kXmlVersion;
    uint32_t elementCount = 0;
};

Result XmlParser_Create(HXmlDoc* document, const XmlOptions& options);
Result XmlParser_Release(HXmlDoc* document);

struct XmlReleaser {
    void operator()(HXmlDoc document) const { IgnoreResult(XmlParser_Release(&document)); }
};
using XmlDocumentPtr = std::unique_ptr<XmlDocument, XmlReleaser>;

// Parses the first `length` characters; the rest of the buffer is room for writing. After a failure there is no text.
Result XmlParser_SetText(HXmlDoc document, std::span<char> buffer, size_t length);
std::string_view XmlParser_GetDocumentText(HXmlDoc document);

// An empty name matches any element. A search that fails moves nothing.
bool XmlParser_FindNext(HXmlDoc document, std::string_view name = {});
bool XmlParser_FindNextChild(HXmlDoc document, std::string_view name = {});
bool XmlParser_Descend(HXmlDoc document);
bool XmlParser_Ascend(HXmlDoc document);
Result XmlParser_RewindChildren(HXmlDoc document);
Result XmlParser_RewindCurrent(HXmlDoc document);
Result XmlParser_RewindAll(HXmlDoc document);

// `out` holds at least two characters. Texts are cut to fit and terminated; values have their entities resolved.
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

// A null value writes <name/>. The new element becomes the current one, or the child. A failure changes nothing.
Result XmlParser_AppendElement(HXmlDoc document, std::string_view name, const char* value);
Result XmlParser_InsertElement(HXmlDoc document, std::string_view name, const char* value);
Result XmlParser_AppendChild(HXmlDoc document, std::string_view name, const char* value);
Result XmlParser_InsertChild(HXmlDoc document, std::string_view name, const char* value);
Result XmlParser_SetAttribute(HXmlDoc document, std::string_view name, std::string_view value);
Result XmlParser_SetChildAttribute(HXmlDoc document, std::string_view name, std::string_view value);

// The names that the writer takes: an ASCII letter or "_", then also digits, "-", "." and ":".
bool IsXmlName(std::string_view name);

} // namespace korvane
