// Reads every element of a text that parses, and edits around each until the table or the buffer is full.
#include "foundation/xml/xml_parser.h"

#include <vector>

using namespace korvane;

namespace {

void Visit(HXmlDoc document)
{
    char out[32];
    while (XmlParser_FindNext(document)) {
        IgnoreResult(XmlParser_SetAttribute(document, "a", "<\">"));
        IgnoreResult(XmlParser_InsertChild(document, "c", nullptr));
        IgnoreResult(XmlParser_GetName(document, out));
        IgnoreResult(XmlParser_GetAttributeAt(document, 1, out));
        IgnoreResult(XmlParser_GetElementText(document, out));
        XmlParser_Descend(document);
        Visit(document);
        IgnoreResult(XmlParser_AppendElement(document, "e", "&"));
        XmlParser_Ascend(document);
    }
}

void ReadTexts(HXmlDoc document)
{
    char out[32];
    while (XmlParser_FindNext(document)) {
        IgnoreResult(XmlParser_GetText(document, out));
        XmlParser_Descend(document);
        ReadTexts(document);
        XmlParser_Ascend(document);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HXmlDoc document = nullptr;
    IgnoreResult(XmlParser_Create(&document, {kXmlVersion, 32}));
    const XmlDocumentPtr owner{document};
    std::vector<char> buffer(data, data + size);
    buffer.resize(size + size % 4 * 100);
    IgnoreResult(XmlParser_SetText(document, buffer, size));
    for (const auto pass : {ReadTexts, Visit, ReadTexts}) {
        IgnoreResult(XmlParser_RewindAll(document));
        pass(document);
    }
    return 0;
}
