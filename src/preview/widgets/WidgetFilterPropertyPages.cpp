/*
 * Keeps a camera filter given to SetFilter and lets Show run a modal dialog of its controls,
 * returning once that closes. SetFilter has to succeed first: with filter_ empty, Show raises
 * E_UNEXPECTED.
 */
#include "WidgetFilterPropertyPages.h"

#include "CameraControlsDialog.h"
#include "common/RaisedError.h"
#include "preview/gst/GstCaptureFilter.h"

void WidgetFilterPropertyPages::SetFilter(FilterInfoPtr filter) {
    auto camera = std::dynamic_pointer_cast<GstCaptureFilter>(filter);
    if (!camera)
        throw RaisedError::FromHResult(hr::E_NOINTERFACE, QStringLiteral("FilterPropertyPages"),
                                       QStringLiteral("The filter has no property pages."));
    // Assigned only after the check, so a refused filter leaves the earlier one in place.
    filter_ = std::move(camera);
}

void WidgetFilterPropertyPages::Show(WindowHandle owner) {
    if (!filter_)
        throw RaisedError::FromHResult(hr::E_UNEXPECTED, QStringLiteral("FilterPropertyPages"),
                                       QStringLiteral("No filter was given."));
    CameraControlsDialog dialog(filter_, owner);
    dialog.exec();
}
