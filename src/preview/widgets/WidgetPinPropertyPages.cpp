/*
 * Lets the user pick the format of a capture pin. SetPin accepts only an output pin whose filter
 * is a GstCaptureFilter, and Show finds that filter again from the pin, lists its formats in a
 * modal dialog and hands the chosen one back to it.
 */
#include "WidgetPinPropertyPages.h"

#include <algorithm>

#include "CameraMemoryFailure.h"
#include "PinFormatDialog.h"
#include "common/RaisedError.h"
#include "preview/gst/GstCaptureFilter.h"
#include "preview/gst/GstPin.h"

namespace {

// Null stands for every refusal: no pin, an input pin, or a filter of another kind. SetPin and
// Show each turn it into their own error.
std::shared_ptr<GstCaptureFilter> CaptureFilterOf(const std::shared_ptr<GstPin>& pin) {
    if (!pin || pin->Direction() != PinDirection::Output) return nullptr;
    return std::dynamic_pointer_cast<GstCaptureFilter>(pin->Filter());
}

}  // namespace

void WidgetPinPropertyPages::SetPin(PinInfoPtr pin) {
    auto gstPin = std::dynamic_pointer_cast<GstPin>(pin);
    if (!CaptureFilterOf(gstPin))
        throw RaisedError::FromHResult(hr::E_NOINTERFACE, QStringLiteral("PinPropertyPages"),
                                       QStringLiteral("The pin has no property pages."));
    pin_ = std::move(gstPin);
}

void WidgetPinPropertyPages::Show(WindowHandle owner) {
    auto filter = CaptureFilterOf(pin_);
    if (!filter)
        throw RaisedError::FromHResult(hr::E_UNEXPECTED, QStringLiteral("PinPropertyPages"),
                                       QStringLiteral("No pin was given."));
    const auto& formats = filter->Formats();
    int current = -1;
    if (!formats.empty()) {
        // Preselects the format in use: the third in the list gives 2, one not in the list gives
        // 0, and an empty list leaves -1.
        const auto at = std::find(formats.begin(), formats.end(), filter->CurrentFormat());
        current = at == formats.end() ? 0 : static_cast<int>(at - formats.begin());
    }
    PinFormatDialog dialog(filter->Name(), formats, current, owner);
    if (dialog.exec() != QDialog::Accepted) return;
    const int chosen = dialog.SelectedIndex();
    // An index outside the list, such as -1 for no selection, changes nothing.
    if (chosen >= 0 && chosen < static_cast<int>(formats.size())) {
        // Chosen before it is remembered, so a failure to store it is reported but does not undo
        // the choice.
        filter->ChooseFormat(formats[static_cast<size_t>(chosen)]);
        // The camera starts with this format next time too.
        QString error;
        const CaptureFormat& format = formats[static_cast<size_t>(chosen)];
        if (!filter->Remember(
                [&format](CameraSettingsStore::Entry& entry) { entry.format = format; }, error))
            CameraMemoryFailure::Show(owner, filter->Name(), error);
    }
}
