// The text and number helpers the settings file and the hand-over lean on: TextToInt,
// FieldOf, TakeField and CollapsePairs, on arbitrary texts, separators and field numbers, with
// the properties that must hold whatever the input.
#include "FuzzSupport.h"
#include "ToolsText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int n = input.ConsumeIntegral<int>();
    const unsigned options = input.ConsumeIntegral<unsigned>() & 15u;
    const char ch = input.ConsumeIntegral<char>();
    const std::int64_t number = input.ConsumeIntegral<std::int64_t>();
    const std::string separator = input.ConsumeRandomLengthString(8);
    const std::string text = input.ConsumeRemainingBytesAsString();

    bool valid = false;
    (void)TextToInt(text, &valid);

    // A number written the program's way reads back as the same number (the reader's range
    // is symmetric: the one value below -9223372036854775807 is clamped).
    if (number != INT64_MIN) {
        std::int64_t back = TextToInt(IntToPadded(0, ' ', number), &valid);
        fuzzsupport::Check(valid && back == number, "TextToInt(IntToPadded(x)) != x");
        back = TextToInt(IntToGrouped(0, ' ', number), &valid);
        fuzzsupport::Check(valid && back == number, "TextToInt(IntToGrouped(x)) != x");
    }

    std::string field = FieldOf(text, n, separator, (options & 1u) != 0);
    fuzzsupport::Check(field.size() <= text.size(), "FieldOf longer than its text");

    std::string rest = text;
    field = TakeField(rest, n, ch, options);
    fuzzsupport::Check(field.size() <= text.size() && rest.size() <= text.size(), "TakeField grew the text");
    if ((options & TakeRemove) == 0)
        fuzzsupport::Check(rest == text, "TakeField changed the text without TakeRemove");

    // Doubling every `ch` and making each pair one again gives the text back.
    std::string twice = text;
    CollapsePairs(ch, twice, 21);
    CollapsePairs(ch, twice, 22);
    fuzzsupport::Check(twice == text, "CollapsePairs 22 does not undo 21");
    std::string once = text;
    CollapsePairs(ch, once, n);
    fuzzsupport::Check(once.size() <= text.size() * 2, "CollapsePairs more than doubled the text");
    return 0;
}
