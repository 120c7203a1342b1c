// Private to the XML reader and writer: the document record and the tokens that both work with.
#pragma once

#include "foundation/xml/xml_parser.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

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

struct XmlDocument {
    std::vector<XmlElement> elements; // reserved once
    size_t elementLimit = 0;
    XmlIndex parent = 0;
    XmlIndex current = 0;
    XmlIndex child = 0;
    std::span<char> buffer;
    size_t length = 0;
    char error[64] = "";

    std::string_view Text() const { return {buffer.data(), length}; }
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
