// The message window's button list and answer letters: any list is parsed, given its
// automatic accelerators and built into a real (offscreen, never shown) message window, whose
// buttons, Esc button and focus must stay within the buttons it made.
#include "FormMsg.h"
#include "FuzzSupport.h"
#include "ToolsLineFormat.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::EnsureQtApplication();
    FuzzedDataProvider input(data, size);
    const bool autoAccelerators = input.ConsumeBool();
    const int iconKind = input.ConsumeIntegralInRange(-1, 8);
    const std::string answers = input.ConsumeRandomLengthString(16);
    const std::string text = input.ConsumeRandomLengthString(64);
    const std::string buttons = input.ConsumeRemainingBytesAsString();

    std::vector<ButtonEntry> entries = ParseButtonList(buttons, answers);
    AddAutomaticAccelerators(entries);
    for (const ButtonEntry& entry : entries) {
        (void)AcceleratorOf(entry.caption);
        (void)StripAccelerators(entry.caption);
    }
    if (buttons.size() > 2000)
        return 0; // the window itself is built for lists of a sensible length only

    std::int32_t countdown = 0;
    TFormMsg form;
    form.FormInit(text, "", "", "", "", "", iconKind, buttons, answers, autoAccelerators, 0, 0, 0, "", 0, 0, 0, false,
                  0, false, false, nullptr, false, countdown, 0, 0, NoCountdownColors);
    const int count = form.ButtonCount();
    // Every entry has its numbered place (a separator's button stays hidden).
    fuzzsupport::Check(count == static_cast<int>(entries.size()), "the window's buttons do not match the list");
    for (int i = 1; i <= count; ++i)
        fuzzsupport::Check(form.Button(i) != nullptr, "a numbered button is missing");
    fuzzsupport::Check(form.CancelButton() >= 0 && form.CancelButton() <= count, "Esc button outside the buttons");
    const int focused = form.FocusedButton();
    fuzzsupport::Check(focused >= 0 && focused <= count, "focus outside the buttons");
    // A list of separators only has no button to focus; otherwise the focus is on a button.
    bool anyButton = false;
    for (const ButtonEntry& entry : entries)
        anyButton = anyButton || !entry.separator;
    if (focused > 0 && anyButton)
        fuzzsupport::Check(!entries[static_cast<std::size_t>(focused) - 1].separator, "a separator has the focus");
    const int cancel = form.CancelButton();
    if (cancel > 0)
        fuzzsupport::Check(!entries[static_cast<std::size_t>(cancel) - 1].separator, "Esc presses a separator");
    (void)form.ClipboardText();
    return 0;
}
