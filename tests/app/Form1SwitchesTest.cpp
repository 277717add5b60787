// A long day of camera switches through the main window's menu: each switch stops one
// camera and starts another, saves the camera list and now and then takes a snapshot.
// Whatever a camera took is given back, so descriptors and memory stay where they were.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>

#include "RecordingPresenter.h"
#include "app/Form1.h"
#include "preview/DSPreview.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/widgets/WidgetMediaWindows.h"
#include "support/ProcessUsage.h"
#include "support/SettingsText.h"
#include "support/Wait.h"

namespace {

TEST(Form1SwitchesTest, HundredsOfSwitchesKeepDescriptorsAndMemoryFlat) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString oldDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(testsupport::WriteSettingsText("#FALSE#\r\n0\r\n\"Raw\"\r\n\"Jpeg\"\r\n"));
    GstMediaServices::InitGStreamer();
    QString error;
    const auto cameras = GstMediaServices::ParseTestCameraArgs(
        {QStringLiteral("--test-camera=name=Raw,size=320x240,format=yuy2,fps=60"),
         QStringLiteral("--test-camera=name=Jpeg,size=320x240,format=mjpeg,fps=60")},
        error);
    ASSERT_TRUE(cameras) << error.toStdString();
    auto messages = std::make_shared<RecordingPresenter>();
    auto form = std::make_unique<Form1>(
        std::make_shared<GstMediaServices>(*cameras, std::make_shared<WidgetMediaWindows>()),
        messages);
    form->Load();
    form->show();

    auto switchTo = [&](int index) {
        form->mnuCamerasStartChoice[static_cast<size_t>(index)]->trigger();
        return testsupport::WaitUntil([&] { return form->dspPreview->State() == State_Running; },
                                      10000);
    };
    // Once through each camera and a snapshot, so that plugins, caches and the window
    // system's own objects are there before counting starts.
    ASSERT_TRUE(switchTo(1));
    ASSERT_TRUE(switchTo(0));
    form->cmdSnap->click();
    testsupport::ProcessPendingEvents();
    const int descriptorsBefore = testsupport::OpenDescriptors();
    const double residentBefore = testsupport::ResidentMegabytes();

    constexpr int kSwitches = 100;
    for (int i = 1; i <= kSwitches; ++i) {
        ASSERT_TRUE(switchTo(i % 2)) << "switch " << i;
        if (i % 10 == 0) form->cmdSnap->click();
    }
    testsupport::ProcessPendingEvents();

    const int descriptorsAfter = testsupport::OpenDescriptors();
    const double residentAfter = testsupport::ResidentMegabytes();
    std::printf("descriptors %d -> %d, resident %.1f -> %.1f MB over %d switches\n",
                descriptorsBefore, descriptorsAfter, residentBefore, residentAfter, kSwitches);
    EXPECT_TRUE(messages->shown.empty()) << messages->Texts().join("|").toStdString();
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    EXPECT_LT(residentAfter - residentBefore, 10.0);

    form.reset();
    QDir::setCurrent(oldDir);
}

}  // namespace
