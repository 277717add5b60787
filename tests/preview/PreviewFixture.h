#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <ostream>

#include "fakes/ScriptedMediaServices.h"
#include "preview/BorderShape.h"
#include "preview/DSPreview.h"
#include "preview/PropertyBag.h"
#include "support/Wait.h"

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// A DSPreview on a host window, driven by the scripted media services. The control is
// 320 by 240 pixels (4800 by 3600 twips at 96 DPI) with its properties read from an
// empty store, so BorderStyle is 1 and SavedHeight 3600. Its two events are written
// into the script's call log ("ShowPinProps <pin>", "AspectChanged <ratio>"), so their
// order among the media calls can be checked.
class PreviewFixture : public ::testing::Test {
  protected:
    static constexpr const char* kCamera = "Test Cam";

    void SetUp() override {
        services = std::make_shared<ScriptedMediaServices>();
        Script().AddCamera(QString::fromLatin1(kCamera));
        Script().AddStandardFilters();
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        control = MakeControl();
        host->show();
    }

    DSPreview* MakeControl() {
        auto* preview = new DSPreview(services, host.get());
        preview->setObjectName(QStringLiteral("dspPreview"));
        preview->setGeometry(0, 0, 320, 240);
        preview->ReadProperties(PropertyBag());
        QObject::connect(preview, &DSPreview::ShowPinProps, preview, [this](PinInfoPtr pin) {
            Script().Call(QStringLiteral("ShowPinProps ") + (pin ? pin->Name() : QString()));
        });
        QObject::connect(preview, &DSPreview::AspectChanged, preview, [this](double ratio) {
            Script().Call(QStringLiteral("AspectChanged %1").arg(ratio));
        });
        return preview;
    }

    MediaScript& Script() { return services->Script(); }
    std::shared_ptr<ScriptedGraph> Graph() { return services->LastGraph(); }

    // The registered filters instanced so far, by the log ("Filter <name>").
    QStringList FiltersAdded() const {
        QStringList names;
        for (const QString& entry : services->Script().CallLog()) {
            if (entry.startsWith(QLatin1String("Filter "))) names << entry.mid(7);
        }
        return names;
    }

    // Whether the last graph has gone, once pending events have run.
    bool GraphReleased() {
        return testsupport::WaitUntil([this] { return services->LastGraph() == nullptr; }, 5000);
    }

    bool BorderShown() const { return !control->Border()->isHidden(); }

    ScriptedMediaServicesPtr services;
    std::unique_ptr<QWidget> host;
    DSPreview* control = nullptr;
};
