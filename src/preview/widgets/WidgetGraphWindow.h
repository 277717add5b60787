#pragma once

#include <QPointer>
#include <QWidget>

#include "VideoWindowWidget.h"
#include "preview/media/GraphWindow.h"

// A graph's video window as a VideoWindowWidget. The widget belongs to its owner, or to
// this object when it has none; it goes (hidden first) when this object goes.
class WidgetGraphWindow : public GraphWindow {
  public:
    explicit WidgetGraphWindow(WindowHandle owner);
    ~WidgetGraphWindow() override;
    WidgetGraphWindow(const WidgetGraphWindow&) = delete;
    WidgetGraphWindow& operator=(const WidgetGraphWindow&) = delete;

    bool Exists() const override;
    WindowHandle Owner() const override;
    void SetOwner(WindowHandle owner) override;
    void SetFrames(std::shared_ptr<WindowFrames> frames) override;
    void SetBorder(bool border) override;
    void SetGeometry(int left, int top, int width, int height) override;
    void SetVisible(bool visible) override;
    void SetFullScreen(bool on) override;

    VideoWindowWidget* Widget() const { return widget_.data(); }
    // The widget of `window`, when it is one of these; null otherwise.
    static VideoWindowWidget* WidgetOf(const GraphWindow* window);

  private:
    QPointer<VideoWindowWidget> widget_;
    QPointer<QWidget> owner_;
};
