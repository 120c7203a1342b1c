#include "foundation/xml/xml_parser.h"

#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

struct Document {
    explicit Document(const std::string& text, uint32_t elements = 8, size_t room = 200)
        : buffer(text.begin(), text.end())
    {
        HXmlDoc created = nullptr;
        EXPECT_EQ(kOk, XmlParser_Create(&created, {kXmlVersion, elements}));
        owner.reset(created);
        buffer.resize(text.size() + room);
        parsed = XmlParser_SetText(created, buffer, text.size());
    }

    operator HXmlDoc() const { return owner.get(); }
    std::string Text() const { return std::string{XmlParser_GetDocumentText(*this)}; }

    // The value, or the result code as a text.
    template <typename Getter, typename... Arguments>
    std::string Get(Getter getter, Arguments... arguments) const
    {
        char out[100];
        const Result result = getter(*this, arguments..., std::span{out});
        return result == kOk ? out : std::to_string(result);
    }

    std::vector<char> buffer;
    XmlDocumentPtr owner;
    Result parsed;
};

TEST(Xml, ReadsAndNavigates)
{
    const Document xml{"<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e 'x'>]><!-- <c> -->\n"
                       "<a id='1' name = \"x &amp; y\"><b>x&lt;y&#65;</b><bb/><b> <![CDATA[<raw>]]> </b></a>"};
    ASSERT_EQ(xml.parsed, kOk);
    EXPECT_EQ(xml.Get(XmlParser_GetName), "-5");
    ASSERT_TRUE(XmlParser_FindNextChild(xml, "b"));
    EXPECT_EQ(xml.Get(XmlParser_GetChildText), "x<y&#65;");
    EXPECT_EQ(xml.Get(XmlParser_GetText), "-6");
    EXPECT_EQ(xml.Get(XmlParser_GetAttribute, "name"), "x & y");
    EXPECT_EQ(xml.Get(XmlParser_GetAttribute, "nam"), "-6");
    EXPECT_EQ(xml.Get(XmlParser_GetAttributeAt, 0), "1");
    EXPECT_EQ(xml.Get(XmlParser_GetAttributeAt, 2), "-6");

    ASSERT_TRUE(XmlParser_Descend(xml) && XmlParser_FindNext(xml, "b"));
    EXPECT_FALSE(XmlParser_FindNext(xml));
    EXPECT_EQ(xml.Get(XmlParser_GetText), "<raw>");
    ASSERT_TRUE(XmlParser_RewindCurrent(xml) == kOk && XmlParser_FindNext(xml, "bb"));
    EXPECT_EQ(xml.Get(XmlParser_GetElementText), "<bb/>");
    ASSERT_TRUE(XmlParser_Ascend(xml));
    EXPECT_EQ(xml.Get(XmlParser_GetName) + xml.Get(XmlParser_GetChildName), "abb");
    EXPECT_EQ(xml.Get(XmlParser_GetLastError), "No error occurs");
}

TEST(Xml, SaysWhyATextDoesNotParse)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    const std::tuple<std::string, Result, const char*> cases[] = {
        {"", kOk, "Empty document"},
        {"</a>", kXmlErrSyntax, "Empty tag"},
        {"<a>text", kXmlErrSyntax, "Element tag not found"},
        {"<'a'>", kXmlErrSyntax, "Tag starts with quote"},
        {"<!-- a", kXmlErrSyntax, "Invalid node"},
        {"<a <b>", kXmlErrSyntax, "End of tag not found"},
        {"<a>< ", kXmlErrSyntax, "Abrupt end within tag"},
        {"<a><b></a>", kXmlErrSyntax, "End tag does not correspond to b"},
        {"<a></", kXmlErrSyntax, "End tag not completed for element a"},
        {deep, kXmlErrTableFull, "Element limited at around 24"},
    };
    for (const auto& [text, result, error] : cases) {
        const Document xml{text};
        EXPECT_EQ(xml.parsed, result) << error;
        EXPECT_EQ(xml.Get(XmlParser_GetLastError), error);
        EXPECT_FALSE(XmlParser_FindNext(xml)) << error;
    }
}

TEST(Xml, WritesInPlace)
{
    const Document xml{"", 5};
    EXPECT_EQ(XmlParser_AppendChild(xml, "b", "v"), kXmlErrNoPosition);
    EXPECT_EQ(XmlParser_AppendElement(xml, "a", nullptr), kOk);
    EXPECT_EQ(XmlParser_AppendElement(xml, "second", nullptr), kXmlErrNoPosition);
    EXPECT_EQ(XmlParser_SetAttribute(xml, "k", "short"), kOk);
    EXPECT_EQ(XmlParser_AppendChild(xml, "c", "<\"&>"), kOk);
    EXPECT_EQ(XmlParser_InsertChild(xml, "b", ""), kOk);
    EXPECT_EQ(XmlParser_SetChildAttribute(xml, "n", "1"), kOk);
    EXPECT_EQ(XmlParser_SetAttribute(xml, "k", "\"/><x"), kOk);
    EXPECT_EQ(XmlParser_AppendChild(xml, "a b", ""), kFailed);
    EXPECT_EQ(XmlParser_AppendChild(xml, "big", std::string(200, 'x').c_str()), kXmlErrBufferFull);
    XmlParser_Descend(xml);
    EXPECT_EQ(XmlParser_InsertChild(xml, "d", nullptr), kOk);
    IgnoreResult(XmlParser_RewindCurrent(xml));
    EXPECT_EQ(XmlParser_AppendElement(xml, "e", "last"), kOk);
    EXPECT_EQ(XmlParser_InsertElement(xml, "f", nullptr), kXmlErrTableFull);

    EXPECT_EQ(xml.Text(), "<a k=\"&quot;/&gt;&lt;x\">\r\n<b n=\"1\">\r\n<d/>\r\n</b>\r\n<c>&lt;\"&amp;&gt;</c>\r\n"
                          "<e>last</e>\r\n</a>\r\n");
    WriteText("written.xml", xml.Text());
    EXPECT_EQ(Output("xmllint --xpath 'concat(/a/@k, /a/c)' written.xml"), "\"/><x<\"&>\n");

    IgnoreResult(XmlParser_RewindAll(xml));
    std::string children;
    while (XmlParser_FindNextChild(xml))
        children += xml.Get(XmlParser_GetChildName) + "=" + xml.Get(XmlParser_GetChildText) + " ";
    EXPECT_EQ(children, "b=-6 c=<\"&> e=last ");
}

} // namespace
} // namespace korvane::test
