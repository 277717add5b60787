#pragma once

#include <memory>

#include "IVideoWindow.h"

class WindowFrames;

// The window a graph shows its video in, as the graph sees it: the window side of the
// program makes it (see MediaWindows), the graph tells it what to show and where. A
// window can go without the graph's doing (its owner deletes it with itself); the graph
// then makes a new one when it next needs one.
class GraphWindow {
  public:
    virtual ~GraphWindow() = default;

    // False once the window is gone.
    virtual bool Exists() const = 0;
    // The window that owns this one; null for none, and once the owner is gone.
    virtual WindowHandle Owner() const = 0;
    // Puts the window into `owner` (null: a window of its own); this hides it.
    virtual void SetOwner(WindowHandle owner) = 0;

    virtual void SetFrames(std::shared_ptr<WindowFrames> frames) = 0;
    virtual void SetBorder(bool border) = 0;
    virtual void SetGeometry(int left, int top, int width, int height) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetFullScreen(bool on) = 0;
};
