#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "LargeView.h"

class DSPreview;
class QAction;
class QMainWindow;
class QMenu;

// The main window's menu "View", after "Cameras": "Large view" (F11) opens the large
// view of the running camera (or brings it to the front); "Mirror preview", checked,
// shows the preview and the large view mirrored. The check is remembered from one run to
// the next (ViewMemory) and is off until first set.
class ViewMenu : public QObject {
    Q_OBJECT
  public:
    // What the menu needs of its window: its preview control as it is now (the window
    // may replace it), and its snapshot commands.
    struct Window {
        QMainWindow* window = nullptr;
        std::function<DSPreview*()> preview;
        std::function<void()> snap;
        std::function<void()> snapSave;
        std::function<void(const QString&)> message;  // tells the user of a failure
    };
    explicit ViewMenu(Window window);

    QMenu* mnuView = nullptr;
    QAction* mnuViewLarge = nullptr;
    QAction* mnuViewMirror = nullptr;

    // The large view; null until first opened.
    LargeView* Large() const { return large_.data(); }

    // Follows the window's state: whether a camera runs and whether a snapshot can be
    // taken now. Call after each change of either.
    void Update(bool cameraRuns, bool canSnap);
    // Closes the large view, when it is open.
    void CloseLargeView();
    // The key of `action`, a command of the main window, works in the large view too.
    void ShareKey(QAction* action);

    void mnuViewLarge_Click();
    void mnuViewMirror_Click();

  private:
    // Gives the open large view the running camera's pictures, or black.
    void FeedLargeView();

    Window window_;
    QPointer<LargeView> large_;
    std::vector<QPointer<QAction>> sharedKeys_;
    bool cameraRuns_ = false;
    bool canSnap_ = false;
};
