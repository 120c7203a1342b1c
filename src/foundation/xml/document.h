// A small XML reader and writer that works in place on one text buffer, which the caller owns and keeps alive.
//
// Reading indexes the text into a table of fixed size; writing edits the text and keeps the table in step. Three
// positions move through the document: the parent, the current element within it, and the child within that.
// A document belongs to one thread at a time.
#pragma once

#include "foundation/base/result.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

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

// The names that the writer takes: an ASCII letter or "_", then also digits, "-", "." and ":".
bool IsXmlName(std::string_view name);

inline constexpr std::string_view kXmlBlanks = " \t\n\r";

struct XmlToken {
    size_t offset = 0;
    std::string_view text; // without its quotes
    bool quoted = false;

    bool Is(char c) const { return !quoted && text.size() == 1 && text[0] == c; }
};

class XmlTokens {
public:
    XmlTokens(std::string_view text, size_t position) : text_{text}, position_{position} {}
    std::optional<XmlToken> Next();
    size_t Position() const { return position_; }

private:
    std::string_view text_;
    size_t position_;
};

using XmlIndex = uint32_t; // 0 is the document itself, and as a position means "none"

struct XmlElement {
    size_t start = 0;       // its "<"
    size_t startTagEnd = 0; // the ">" of its start tag
    size_t endTag = 0;      // the "<" of its end tag, or the "/" of "/>"
    size_t end = 0;         // its last character
    XmlIndex parent = 0;
    XmlIndex firstChild = 0;
    XmlIndex nextSibling = 0;

    bool SelfClosing() const { return endTag < startTagEnd; }
};

struct XmlAttribute {
    std::string_view name;
    XmlToken value;
};

struct XmlDocument;
using XmlDocumentPtr = std::unique_ptr<XmlDocument>;

struct XmlDocument {
    // Room for `options.elementCount` elements, and no text yet.
    static Result Create(const XmlOptions& options, XmlDocumentPtr& created);

    // Parses the first `length` characters; the rest of the buffer is room for writing. After a failure there is no
    // text.
    Result SetText(std::span<char> buffer, size_t length);
    std::string_view Text() const { return {buffer.data(), length}; }

    // An empty name matches any element. A search that fails moves nothing.
    bool FindNext(std::string_view name = {});
    bool FindNextChild(std::string_view name = {});
    bool Descend();
    bool Ascend();
    void RewindChildren();
    void RewindCurrent();
    void RewindAll();

    // `out` holds at least two characters. Texts are cut to fit and terminated; values have their entities resolved.
    Result GetName(std::span<char> out) const;
    Result GetChildName(std::span<char> out) const;
    Result GetText(std::span<char> out) const;
    Result GetChildText(std::span<char> out) const;
    Result GetAttribute(std::string_view name, std::span<char> out) const;
    Result GetChildAttribute(std::string_view name, std::span<char> out) const;
    Result GetAttributeAt(size_t index, std::span<char> out) const;
    Result GetChildAttributeAt(size_t index, std::span<char> out) const;
    Result GetElementText(std::span<char> out) const;
    Result GetLastError(std::span<char> out) const;

    // A null value writes <name/>. The new element becomes the current one, or the child. A failure changes nothing.
    Result AppendElement(std::string_view name, const char* value);
    Result InsertElement(std::string_view name, const char* value);
    Result AppendChild(std::string_view name, const char* value);
    Result InsertChild(std::string_view name, const char* value);
    Result SetAttribute(std::string_view name, std::string_view value);
    Result SetChildAttribute(std::string_view name, std::string_view value);

    // What the reader and the writer share.
    std::vector<XmlElement> elements; // reserved once
    size_t elementLimit = 0;
    XmlIndex parent = 0;
    XmlIndex current = 0;
    XmlIndex child = 0;
    std::span<char> buffer;
    size_t length = 0;
    char error[64] = "";

    bool Full() const { return elements.size() > elementLimit; }
    std::string_view Name(XmlIndex index) const;
    // The attribute of that name, or with an empty name the one after `skip` others.
    std::optional<XmlAttribute> FindAttribute(XmlIndex index, std::string_view name, size_t skip = 0) const;
    // Enters the element behind `previous`, or as its parent's first child.
    XmlIndex Link(XmlElement element, XmlIndex previous);
    Result Fail(Result code, std::string_view message);
    // Indexes the text.
    Result Parse();
};

// Whether a name that a caller asks for, which may go on with a predicate, means this token.
bool XmlNameMatches(std::string_view wanted, std::string_view token);

std::string XmlEscape(std::string_view text, bool quotesToo);
std::string XmlUnescape(std::string_view text);

} // namespace korvane
