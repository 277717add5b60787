#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "IBasicVideo2.h"
#include "IMediaControl.h"
#include "IVideoWindow.h"

// The filter graph manager: one object with the three faces. The faces are
// reached from one another with std::dynamic_pointer_cast.
class FilgraphManager : public QObject,
                        public IMediaControl,
                        public IBasicVideo2,
                        public IVideoWindow {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~FilgraphManager() override = default;

  Q_SIGNALS:
    // The device failed while the graph ran (unplugged, read error). Delivered on
    // the UI thread; from then on GetState raises E_FAIL.
    void DeviceFailed(HRESULT status, const QString& message);
};
using FilgraphManagerPtr = std::shared_ptr<FilgraphManager>;
