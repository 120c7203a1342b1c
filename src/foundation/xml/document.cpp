#include "foundation/xml/document.h"

#include "foundation/base/text.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr size_t npos = std::string_view::npos;
constexpr size_t kNameInErrors = 31;

struct Entity {
    char character;
    std::string_view reference;
    bool quote = false;
};
constexpr Entity kEntities[] = {
    {'<', "&lt;"}, {'&', "&amp;"}, {'>', "&gt;"}, {'\'', "&apos;", true}, {'"', "&quot;", true},
};

// Where a processing instruction, CDATA section, comment or declaration ends. `mark` is its "?" or "!".
size_t SkipNode(std::string_view text, size_t mark)
{
    constexpr std::pair<std::string_view, std::string_view> kBrackets[] = {{"?", "?>"}, {"![", "]]>"}, {"!-", "-->"}};
    for (const auto& [opening, closing] : kBrackets) {
        if (text.substr(mark).starts_with(opening)) {
            const size_t found = text.find(closing, mark + opening.size());
            return found == npos ? npos : found + closing.size();
        }
    }
    size_t depth = 0;
    for (size_t i = mark; i < text.size(); ++i) {
        if (text[i] == '[')
            ++depth;
        else if (text[i] == ']' && depth > 0)
            --depth;
        else if (text[i] == '>' && depth == 0)
            return i + 1;
    }
    return npos;
}

// Walks the tags in order, keeping the innermost open element instead of recursing.
class Indexer {
public:
    explicit Indexer(XmlDocument& document) : document_{document}, text_{document.Text()} {}

    Result Run()
    {
        Result result = kOk;
        while (result == kOk && (open_ != 0 || previous_ == 0))
            result = NextTag();
        return result;
    }

private:
    Result NextTag()
    {
        const size_t start = text_.find_first_of("<>", position_);
        if (start == npos || text_[start] == '>')
            return Refuse("Element tag not found");
        XmlTokens tokens{text_, start + 1};
        const auto token = tokens.Next();
        if (!token)
            return Refuse("Abrupt end within tag");
        if (token->quoted)
            return Refuse("Tag starts with quote");
        if (token->Is('?') || token->Is('!')) {
            position_ = SkipNode(text_, token->offset);
            return position_ == npos ? Refuse("Invalid node") : kOk;
        }
        return token->Is('/') ? EndTag(start, tokens) : StartTag(start, tokens.Position());
    }

    Result StartTag(size_t start, size_t behindName)
    {
        if (document_.Full())
            return document_.Fail(kXmlErrTableFull, Format("Element limited at around %zu", position_));
        const size_t end = text_.find_first_of("<>", behindName);
        if (end == npos || text_[end] == '<')
            return Refuse("End of tag not found");
        const bool selfClosing = text_[end - 1] == '/';
        const XmlIndex index = document_.Link({start, end, end - selfClosing, end, open_}, previous_);
        previous_ = selfClosing ? index : 0;
        open_ = selfClosing ? open_ : index;
        position_ = end + 1;
        return kOk;
    }

    Result EndTag(size_t start, XmlTokens& tokens)
    {
        if (open_ == 0)
            return Refuse("Empty tag");
        const std::string_view name = document_.Name(open_);
        const auto closedName = tokens.Next();
        if (closedName && closedName->text != name)
            return Refuse("End tag does not correspond to ", name);
        const auto closing = tokens.Next();
        if (!closedName || (closing && !closing->Is('>')))
            return Refuse("End tag not completed for element ", name);

        position_ = tokens.Position();
        XmlElement& element = document_.elements[open_];
        element.endTag = start;
        element.end = position_ - 1;
        previous_ = open_;
        open_ = element.parent;
        return kOk;
    }

    Result Refuse(std::string message, std::string_view name = {})
    {
        return document_.Fail(kXmlErrSyntax, message.append(name.substr(0, kNameInErrors)));
    }

    XmlDocument& document_;
    const std::string_view text_;
    size_t position_ = 0;
    XmlIndex open_ = 0;
    XmlIndex previous_ = 0;
};

} // namespace

std::optional<XmlToken> XmlTokens::Next()
{
    const size_t start = text_.find_first_not_of(kXmlBlanks, position_);
    if (start == npos)
        return std::nullopt;
    if (text_[start] == '"' || text_[start] == '\'') {
        const size_t end = std::min(text_.find(text_[start], start + 1), text_.size());
        position_ = std::min(end + 1, text_.size());
        return XmlToken{start + 1, text_.substr(start + 1, end - start - 1), true};
    }
    position_ = std::clamp(text_.find_first_of(" \t\n\r<>=\\/?!", start), start + 1, text_.size());
    return XmlToken{start, text_.substr(start, position_ - start)};
}

std::string_view XmlDocument::Name(XmlIndex index) const
{
    return XmlTokens{Text(), elements[index].start + 1}.Next().value_or(XmlToken{}).text;
}

std::optional<XmlAttribute> XmlDocument::FindAttribute(XmlIndex index, std::string_view name, size_t skip) const
{
    const XmlElement& element = elements[index];
    XmlTokens tokens{Text().substr(0, std::min(element.endTag, element.startTagEnd)), element.start + 1};
    tokens.Next(); // the element's name
    XmlToken previous;
    while (const auto token = tokens.Next()) {
        if (!token->Is('=')) {
            previous = *token;
            continue;
        }
        const auto value = tokens.Next();
        if (value && (name.empty() ? skip-- == 0 : XmlNameMatches(name, previous.text)))
            return XmlAttribute{previous.text, *value};
    }
    return std::nullopt;
}

XmlIndex XmlDocument::Link(XmlElement element, XmlIndex previous)
{
    const auto index = static_cast<XmlIndex>(elements.size());
    XmlIndex& link = previous ? elements[previous].nextSibling : elements[element.parent].firstChild;
    element.nextSibling = link;
    link = index;
    elements.push_back(element);
    return index;
}

Result XmlDocument::Fail(Result code, std::string_view message)
{
    CopyText(error, message);
    return code;
}

Result XmlDocument::Parse()
{
    return Indexer{*this}.Run();
}

bool XmlNameMatches(std::string_view wanted, std::string_view token)
{
    return wanted.starts_with(token) &&
           (wanted.size() == token.size() || std::string_view{" =/[]"}.find(wanted[token.size()]) != npos);
}

std::string XmlEscape(std::string_view text, bool quotesToo)
{
    std::string escaped;
    for (const char c : text) {
        const Entity* entity = std::ranges::find(kEntities, c, &Entity::character);
        if (entity != std::end(kEntities) && (quotesToo || !entity->quote))
            escaped += entity->reference;
        else
            escaped += c;
    }
    return escaped;
}

std::string XmlUnescape(std::string_view text)
{
    std::string plain;
    while (!text.empty()) {
        const Entity* entity = std::ranges::find_if(kEntities, [&](auto& e) { return text.starts_with(e.reference); });
        const bool known = entity != std::end(kEntities);
        plain += known ? entity->character : text[0];
        text.remove_prefix(known ? entity->reference.size() : 1);
    }
    return plain;
}

} // namespace korvane
