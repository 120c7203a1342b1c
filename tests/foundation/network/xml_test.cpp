#include "foundation/xml/document.h"

#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

struct Document {
    explicit Document(const std::string& text, uint32_t elements = 8, size_t room = 200)
        : buffer(text.begin(), text.end())
    {
        EXPECT_EQ(kOk, XmlDocument::Create({kXmlVersion, elements}, owner));
        buffer.resize(text.size() + room);
        parsed = owner->SetText(buffer, text.size());
    }

    XmlDocument* operator->() const { return owner.get(); }
    std::string Text() const { return std::string{owner->Text()}; }

    // The value, or the result code as a text.
    template <typename Getter, typename... Arguments>
    std::string Get(Getter getter, Arguments... arguments) const
    {
        char out[100];
        const Result result = (*owner.*getter)(arguments..., std::span{out});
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
    EXPECT_EQ(xml.Get(&XmlDocument::GetName), "-5");
    ASSERT_TRUE(xml->FindNextChild("b"));
    EXPECT_EQ(xml.Get(&XmlDocument::GetChildText), "x<y&#65;");
    EXPECT_EQ(xml.Get(&XmlDocument::GetText), "-6");
    EXPECT_EQ(xml.Get(&XmlDocument::GetAttribute, "name"), "x & y");
    EXPECT_EQ(xml.Get(&XmlDocument::GetAttribute, "nam"), "-6");
    EXPECT_EQ(xml.Get(&XmlDocument::GetAttributeAt, 0), "1");
    EXPECT_EQ(xml.Get(&XmlDocument::GetAttributeAt, 2), "-6");

    ASSERT_TRUE(xml->Descend() && xml->FindNext("b"));
    EXPECT_FALSE(xml->FindNext());
    EXPECT_EQ(xml.Get(&XmlDocument::GetText), "<raw>");
    xml->RewindCurrent();
    ASSERT_TRUE(xml->FindNext("bb"));
    EXPECT_EQ(xml.Get(&XmlDocument::GetElementText), "<bb/>");
    ASSERT_TRUE(xml->Ascend());
    EXPECT_EQ(xml.Get(&XmlDocument::GetName) + xml.Get(&XmlDocument::GetChildName), "abb");
    EXPECT_EQ(xml.Get(&XmlDocument::GetLastError), "No error occurs");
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
        EXPECT_EQ(xml.Get(&XmlDocument::GetLastError), error);
        EXPECT_FALSE(xml->FindNext()) << error;
    }
}

TEST(Xml, WritesInPlace)
{
    const Document xml{"", 5};
    EXPECT_EQ(xml->AppendChild("b", "v"), kXmlErrNoPosition);
    EXPECT_EQ(xml->AppendElement("a", nullptr), kOk);
    EXPECT_EQ(xml->AppendElement("second", nullptr), kXmlErrNoPosition);
    EXPECT_EQ(xml->SetAttribute("k", "short"), kOk);
    EXPECT_EQ(xml->AppendChild("c", "<\"&>"), kOk);
    EXPECT_EQ(xml->InsertChild("b", ""), kOk);
    EXPECT_EQ(xml->SetChildAttribute("n", "1"), kOk);
    EXPECT_EQ(xml->SetAttribute("k", "\"/><x"), kOk);
    EXPECT_EQ(xml->AppendChild("a b", ""), kFailed);
    EXPECT_EQ(xml->AppendChild("big", std::string(200, 'x').c_str()), kXmlErrBufferFull);
    xml->Descend();
    EXPECT_EQ(xml->InsertChild("d", nullptr), kOk);
    xml->RewindCurrent();
    EXPECT_EQ(xml->AppendElement("e", "last"), kOk);
    EXPECT_EQ(xml->InsertElement("f", nullptr), kXmlErrTableFull);

    EXPECT_EQ(xml.Text(), "<a k=\"&quot;/&gt;&lt;x\">\r\n<b n=\"1\">\r\n<d/>\r\n</b>\r\n<c>&lt;\"&amp;&gt;</c>\r\n"
                          "<e>last</e>\r\n</a>\r\n");
    WriteText("written.xml", xml.Text());
    EXPECT_EQ(Output("xmllint --xpath 'concat(/a/@k, /a/c)' written.xml"), "\"/><x<\"&>\n");

    xml->RewindAll();
    std::string children;
    while (xml->FindNextChild())
        children += xml.Get(&XmlDocument::GetChildName) + "=" + xml.Get(&XmlDocument::GetChildText) + " ";
    EXPECT_EQ(children, "b=-6 c=<\"&> e=last ");
}

} // namespace
} // namespace korvane::test
