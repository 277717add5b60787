/*
 * Passes a graph's window calls on to a VideoWindowWidget that Qt may delete first, together with
 * its parent. The QPointer then turns null, Exists gives false and the setters do nothing. The
 * owner is tracked the same way, so Owner gives null once that widget is gone.
 */
#include "WidgetGraphWindow.h"

WidgetGraphWindow::WidgetGraphWindow(WindowHandle owner)
    : widget_(new VideoWindowWidget(owner)), owner_(owner) {}

WidgetGraphWindow::~WidgetGraphWindow() {
    if (widget_) {
        // deleteLater leaves the deletion to the event loop; hiding takes the window off the
        // screen at once.
        widget_->hide();
        widget_->deleteLater();
    }
}

bool WidgetGraphWindow::Exists() const {
    return !widget_.isNull();
}

WindowHandle WidgetGraphWindow::Owner() const {
    return owner_.data();
}

void WidgetGraphWindow::SetOwner(WindowHandle owner) {
    owner_ = owner;
    // Qt hides a widget when its parent changes, so SetVisible(true) may be needed afterwards.
    if (widget_) widget_->setParent(owner);
}

void WidgetGraphWindow::SetFrames(std::shared_ptr<WindowFrames> frames) {
    if (widget_) widget_->SetFrames(std::move(frames));
}

void WidgetGraphWindow::SetBorder(bool border) {
    if (widget_) widget_->SetBorder(border);
}

void WidgetGraphWindow::SetGeometry(int left, int top, int width, int height) {
    if (widget_) widget_->setGeometry(left, top, width, height);
}

void WidgetGraphWindow::SetVisible(bool visible) {
    if (widget_) widget_->setVisible(visible);
}

void WidgetGraphWindow::SetFullScreen(bool on) {
    if (widget_) widget_->setWindowState(on ? Qt::WindowFullScreen : Qt::WindowNoState);
}

VideoWindowWidget* WidgetGraphWindow::WidgetOf(const GraphWindow* window) {
    const auto* widgetWindow = dynamic_cast<const WidgetGraphWindow*>(window);
    return widgetWindow ? widgetWindow->Widget() : nullptr;
}
