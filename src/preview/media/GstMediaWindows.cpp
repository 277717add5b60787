/*
 * Makes the Qt objects that put the media layer on screen: each method builds a new object of one
 * concrete class and hands it to the caller, who owns it, and nothing is kept between calls.
 */
#include "GstMediaWindows.h"

#include "GstFilterPropertyPages.h"
#include "GstPinPropertyPages.h"
#include "TextOverlayPainter.h"
#include "WidgetGraphWindow.h"

std::unique_ptr<GraphWindow> GstMediaWindows::CreateVideoWindow(WindowHandle owner) {
    return std::make_unique<WidgetGraphWindow>(owner);
}

std::unique_ptr<FilterPropertyPages> GstMediaWindows::CreateFilterPropertyPages() {
    return std::make_unique<GstFilterPropertyPages>();
}

std::unique_ptr<PinPropertyPages> GstMediaWindows::CreatePinPropertyPages() {
    return std::make_unique<GstPinPropertyPages>();
}

std::unique_ptr<OverlayPainter> GstMediaWindows::CreateOverlayPainter() {
    return std::make_unique<TextOverlayPainter>();
}
