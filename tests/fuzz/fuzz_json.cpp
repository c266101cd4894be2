// The connection document's text: whatever parses formats to a text that parses again and
// formats to the very same bytes, and a deep copy formats like the original.

#include "TJsonNode.h"
#include "uFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto tree = TryParseJson(FuzzBytes(data, size));
    if (!tree)
        return 0;

    const QByteArray formatted = FormatJson(*tree);
    QString error;
    const auto again = TryParseJson(formatted, &error);
    if (!again)
        FuzzFail("the formatted document does not parse again", error.toUtf8() + "\n--- formatted:\n" + formatted);

    const QByteArray reformatted = FormatJson(*again);
    if (reformatted != formatted)
        FuzzFail("formatting the parsed formatted text changes it",
                 "--- first:\n" + formatted + "\n--- second:\n" + reformatted);

    const auto copy = tree->copy();
    if (copy->parent() || copy->name() != tree->name())
        FuzzFail("the copy of the root is attached or renamed");
    const QByteArray copied = FormatJson(*copy);
    if (copied != formatted)
        FuzzFail("the deep copy formats differently", "--- original:\n" + formatted + "\n--- copy:\n" + copied);
    return 0;
}
