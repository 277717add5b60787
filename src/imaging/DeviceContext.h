#pragma once

#include <memory>

#include "GdiHandles.h"

// A memory device context: the surface a bitmap is selected into. A new context
// holds its own 1 by 1 monochrome stock bitmap, which selecting another bitmap
// hands back, so that it can be selected in again before the context is deleted.
class DeviceContext {
  public:
    // A memory context compatible with `reference` (nullptr: the screen).
    static std::unique_ptr<DeviceContext> CreateCompatible(HDC reference);

    // Only CreateCompatible() makes contexts.
    class Key {
        friend class DeviceContext;
        Key() = default;
    };
    explicit DeviceContext(Key);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // Selects `bitmap` and returns the bitmap selected before. Returns 0 and changes
    // nothing when `bitmap` is 0 or is selected into another context.
    HBITMAP SelectObject(HBITMAP bitmap);
    HBITMAP SelectedBitmap() const { return selected_; }

  private:
    friend class DibSection;
    // A selected bitmap that is being deleted: the stock bitmap takes its place.
    void Forget(HBITMAP bitmap);

    std::unique_ptr<DibSection> stockBitmap_;
    HBITMAP selected_ = nullptr;
};
