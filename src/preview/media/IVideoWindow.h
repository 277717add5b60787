#pragma once

#include <cstdint>

// A window handle: the widget a window belongs to, or nullptr for none.
class QWidget;
using WindowHandle = QWidget*;

class IVideoWindow {
  public:
    // Window style bits the preview control works with.
    static constexpr int32_t WS_BORDER = 0x00800000;
    static constexpr int32_t WS_DLGFRAME = 0x00400000;
    static constexpr int32_t WS_SYSMENU = 0x00080000;
    static constexpr int32_t WS_THICKFRAME = 0x00040000;

    virtual ~IVideoWindow() = default;
    virtual bool FullScreenMode() = 0;
    virtual void SetFullScreenMode(bool on) = 0;
    virtual int32_t Left() = 0;
    virtual void SetLeft(int32_t pixels) = 0;
    virtual int32_t Top() = 0;
    virtual void SetTop(int32_t pixels) = 0;
    virtual int32_t Width() = 0;
    virtual void SetWidth(int32_t pixels) = 0;
    virtual int32_t Height() = 0;
    virtual void SetHeight(int32_t pixels) = 0;
    virtual int32_t WindowStyle() = 0;
    virtual void SetWindowStyle(int32_t style) = 0;
    virtual WindowHandle Owner() = 0;
    virtual void SetOwner(WindowHandle owner) = 0;
    virtual bool Visible() = 0;
    virtual void SetVisible(bool visible) = 0;
};
