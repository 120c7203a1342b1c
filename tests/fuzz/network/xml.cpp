// Reads every element of a text that parses, and edits around each until the table or the buffer is full.
#include "foundation/xml/document.h"

#include <vector>

using namespace korvane;

namespace {

// Each Descend is paired with an Ascend, so the outer loop's FindNext goes on behind the element
// whose children were just visited. Results are ignored because a refused edit is an expected
// outcome here.
void Visit(XmlDocument& document)
{
    char out[32];
    while (document.FindNext()) {
        IgnoreResult(document.SetAttribute("a", "<\">"));
        IgnoreResult(document.InsertChild("c", nullptr));
        IgnoreResult(document.GetName(out));
        IgnoreResult(document.GetAttributeAt(1, out));
        IgnoreResult(document.GetElementText(out));
        document.Descend();
        Visit(document);
        IgnoreResult(document.AppendElement("e", "&"));
        document.Ascend();
    }
}

void ReadTexts(XmlDocument& document)
{
    char out[32];
    while (document.FindNext()) {
        IgnoreResult(document.GetText(out));
        document.Descend();
        ReadTexts(document);
        document.Ascend();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    XmlDocumentPtr document;
    if (XmlDocument::Create({kXmlVersion, 32}, document) != kOk)
        return 0;
    // A copy, because the document edits its text in place and the input is const.
    std::vector<char> buffer(data, data + size);
    // The spare room depends on the size: 8 bytes get none, so the first edit that needs more is
    // already refused, and 6 bytes get 200.
    buffer.resize(size + size % 4 * 100);
    IgnoreResult(document->SetText(buffer, size));
    // The second reading sees the text as Visit left it.
    for (const auto pass : {ReadTexts, Visit, ReadTexts}) {
        document->RewindAll();
        pass(*document);
    }
    return 0;
}
