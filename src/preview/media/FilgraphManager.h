#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "IBasicVideo2.h"
#include "IMediaControl.h"
#include "IVideoWindow.h"
#include "RecordingOptions.h"

class PictureOverlay;
class WindowFrames;

// The filter graph manager: one object with the three faces. The faces are
// reached from one another with std::dynamic_pointer_cast. Graphs are made shared
// (std::make_shared), so a failure signal can hold its graph while it is delivered.
class FilgraphManager : public QObject,
                        public IMediaControl,
                        public IBasicVideo2,
                        public IVideoWindow,
                        public std::enable_shared_from_this<FilgraphManager> {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~FilgraphManager() override = default;

    // The pictures of a second window that shows the graph's video besides its video
    // window, at the size that window asks for (the main window's large view); null when
    // the graph makes none.
    virtual std::shared_ptr<WindowFrames> SecondPictures() const { return nullptr; }
    // Whether the video window and the second window show the video mirrored (left and
    // right swapped), from the next frame on; what GetCurrentImage gives stays as the
    // camera sends it.
    virtual void SetMirrored(bool /*mirrored*/) {}
    // What is drawn over the pictures of the graph's windows; null when the graph draws
    // nothing over them.
    virtual std::shared_ptr<PictureOverlay> Overlay() const { return nullptr; }

  Q_SIGNALS:
    // The device failed while the graph ran (unplugged, read error). Delivered on
    // the UI thread once control is back in its event loop, never inside a call on the
    // graph; from then on GetState raises E_FAIL. The graph stays alive until every
    // handler has returned, even when a handler lets go of it.
    void DeviceFailed(HRESULT status, const QString& message);
    // The running recording failed and was ended (UI thread, queued; graphs that record):
    // what was written stays in `result.path`; `message` names the file and says why.
    void RecordingFailed(const RecordingResult& result, const QString& message);

  protected:
    // Any thread: DeviceFailed is emitted on the UI thread, unless `stale` (asked there)
    // says that it no longer applies, or the graph is gone by then.
    void PostDeviceFailed(HRESULT status, const QString& message, std::function<bool()> stale = {});
};
using FilgraphManagerPtr = std::shared_ptr<FilgraphManager>;
