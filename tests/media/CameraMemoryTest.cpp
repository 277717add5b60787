#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "MediaTestSupport.h"
#include "preview/media/CameraControlsDialog.h"
#include "preview/media/CameraMemory.h"
#include "preview/media/GstCaptureFilter.h"
#include "preview/media/GstMediaServices.h"
#include "preview/media/PinFormatDialog.h"

using namespace mediatest;

namespace {

const QString kCamera = QStringLiteral("Desk/Cam, left");

// Each start is a fresh media layer, as at a new start of the program; what it remembers
// goes to a temporary user configuration.
class CameraMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("io.github.quensel.Test"));
        GstMediaServices::InitGStreamer();
    }
    void TearDown() override {
        QCoreApplication::setOrganizationName(QString());
        qputenv("XDG_CONFIG_HOME", savedConfig_);
    }

    // A start of the test camera: its capture filter in a new graph.
    std::shared_ptr<GstCaptureFilter> Start() {
        TestCameraSpec spec;
        spec.name = kCamera;
        services_ = std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{spec});
        graph_ = services_->CreateFilgraphManager();
        return std::dynamic_pointer_cast<GstCaptureFilter>(AddFilter(*graph_, kCamera));
    }

    // Shows the capture pin's pages; `answer` acts on the list once it is up.
    void ShowPinPages(const std::shared_ptr<GstCaptureFilter>& camera,
                      const std::function<void(PinFormatDialog&)>& answer) {
        auto pages = services_->CreatePinPropertyPages();
        pages->SetPin(FindPin(camera, QStringLiteral("Capture")));
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<PinFormatDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            answer(*dialog);
        });
        QWidget owner;
        pages->Show(&owner);
    }

    QTemporaryDir config_;
    QByteArray savedConfig_;
    std::shared_ptr<GstMediaServices> services_;
    FilgraphManagerPtr graph_;
};

TEST_F(CameraMemoryTest, ChosenFormatIsUsedAtTheNextStartAndSelectedInTheList) {
    auto camera = Start();
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->CurrentFormat().width, 640);  // the camera's default

    QStringList listed;
    ShowPinPages(camera, [&](PinFormatDialog& dialog) {
        QListWidget* list = dialog.FormatList();
        for (int row = 0; row < list->count(); ++row) listed += list->item(row)->text();
        list->setCurrentRow(
            listed.indexOf(QStringLiteral("320 \u00D7 240, 30 fps \u2014 uncompressed (YUYV)")));
        dialog.accept();
    });
    // Largest first, in words.
    EXPECT_EQ(listed,
              (QStringList{QStringLiteral("1280 \u00D7 720, 30 fps \u2014 uncompressed (YUYV)"),
                           QStringLiteral("640 \u00D7 480, 30 fps \u2014 uncompressed (YUYV)"),
                           QStringLiteral("320 \u00D7 240, 30 fps \u2014 uncompressed (YUYV)")}));
    EXPECT_EQ(camera->CurrentFormat().width, 320);

    // The next start.
    camera = Start();
    EXPECT_EQ(camera->CurrentFormat().width, 320);
    EXPECT_EQ(camera->CurrentFormat().height, 240);
    QString selected;
    ShowPinPages(camera, [&](PinFormatDialog& dialog) {
        selected = dialog.FormatList()->currentItem()->text();
        dialog.reject();
    });
    EXPECT_EQ(selected, QStringLiteral("320 \u00D7 240, 30 fps \u2014 uncompressed (YUYV)"));

    // A format the camera no longer offers: its default, without a word.
    CaptureFormat gone = camera->CurrentFormat();
    gone.width = 1234;
    CameraMemory::RememberFormat(kCamera, gone);
    camera = Start();
    EXPECT_EQ(camera->CurrentFormat().width, 640);
}

TEST_F(CameraMemoryTest, ControlValuesComeBackAndResetForgetsThem) {
    auto camera = Start();
    EXPECT_EQ(camera->Pattern(), "smpte");
    {
        CameraControlsDialog dialog(camera);
        auto* patterns = dialog.findChild<QComboBox*>(QStringLiteral("pattern"));
        ASSERT_TRUE(patterns);
        patterns->setCurrentText(QStringLiteral("ball"));
    }
    EXPECT_EQ(camera->Pattern(), "ball");

    camera = Start();
    EXPECT_EQ(camera->Pattern(), "ball");
    {
        CameraControlsDialog dialog(camera);
        auto* reset = dialog.findChild<QPushButton*>(QStringLiteral("resetToDefaults"));
        ASSERT_TRUE(reset);
        EXPECT_EQ(reset->text(), "Reset to defaults");
        reset->click();
        EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("pattern"))->currentText(), "smpte");
    }
    EXPECT_EQ(camera->Pattern(), "smpte");
    camera = Start();
    EXPECT_EQ(camera->Pattern(), "smpte");
}

TEST_F(CameraMemoryTest, NothingIsRememberedWithoutAnOrganisation) {
    QCoreApplication::setOrganizationName(QString());
    CaptureFormat format{false, QStringLiteral("YUY2"), 320, 240, 30, 1};
    CameraMemory::RememberFormat(kCamera, format);
    EXPECT_FALSE(CameraMemory::Format(kCamera));
    EXPECT_TRUE(QDir(config_.path()).isEmpty());
}

TEST(CaptureFormatCaptionTest, ReadsAsPeopleSayIt) {
    struct Case {
        CaptureFormat format;
        QString caption;
    };
    const Case cases[] = {
        {{false, "YUY2", 1280, 720, 30, 1},
         QStringLiteral("1280 \u00D7 720, 30 fps \u2014 uncompressed (YUYV)")},
        {{true, "MJPG", 1920, 1080, 60, 1},
         QStringLiteral("1920 \u00D7 1080, 60 fps \u2014 MJPEG")},
        {{false, "NV12", 640, 480, 15, 2},
         QStringLiteral("640 \u00D7 480, 7.5 fps \u2014 uncompressed (NV12)")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.format.Caption(), c.caption);

    // Larger frames first, then faster.
    const CaptureFormat big{false, "YUY2", 1280, 720, 10, 1}, fast{true, "MJPG", 640, 480, 60, 1},
        slow{false, "YUY2", 640, 480, 15, 1};
    EXPECT_TRUE(CaptureFormat::ListsBefore(big, fast));
    EXPECT_TRUE(CaptureFormat::ListsBefore(fast, slow));
    EXPECT_FALSE(CaptureFormat::ListsBefore(slow, fast));
    EXPECT_FALSE(CaptureFormat::ListsBefore(slow, slow));
}

}  // namespace
