/*
 * Makes the widget version of each window, property page object and overlay painter that the media
 * layer asks for by interface, and hands it to the caller as sole owner; nothing is kept here
 * between calls.
 */
#include "WidgetMediaWindows.h"

#include "TextOverlayPainter.h"
#include "WidgetFilterPropertyPages.h"
#include "WidgetGraphWindow.h"
#include "WidgetPinPropertyPages.h"

std::unique_ptr<GraphWindow> WidgetMediaWindows::CreateVideoWindow(WindowHandle owner) {
    return std::make_unique<WidgetGraphWindow>(owner);
}

std::unique_ptr<FilterPropertyPages> WidgetMediaWindows::CreateFilterPropertyPages() {
    return std::make_unique<WidgetFilterPropertyPages>();
}

std::unique_ptr<PinPropertyPages> WidgetMediaWindows::CreatePinPropertyPages() {
    return std::make_unique<WidgetPinPropertyPages>();
}

std::unique_ptr<OverlayPainter> WidgetMediaWindows::CreateOverlayPainter() {
    return std::make_unique<TextOverlayPainter>();
}
