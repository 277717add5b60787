/*
 * Checks that a camera's capture filter takes its format and pattern from the CameraSettingsStore
 * handed to GstMediaServices, and that the camera dialog writes changes back to that store. The
 * fixture builds services and a graph around a store, or around null, and the store is read as the
 * camera is put into the graph. A store must therefore be filled before the camera is made.
 * NotingStore logs reads and writes by camera name, so the tests can check how often and when they
 * happen.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QComboBox>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <vector>

#include "MediaTestSupport.h"
#include "app/CameraMemory.h"
#include "preview/gst/GstCaptureFilter.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/media/CameraSettingsStore.h"
#include "preview/widgets/CameraControlsDialog.h"
#include "preview/widgets/WidgetMediaWindows.h"

using namespace mediatest;

namespace {

const QString kCamera = QStringLiteral("Bench Cam");
// Differs in size from the camera's 640 wide default, so a width of 320 can only mean the stored
// format was used.
const CaptureFormat kSmall{false, QStringLiteral("YUY2"), 320, 240, 30, 1};

// Settings held in memory, with what the graph asked of them.
class NotingStore : public CameraSettingsStore {
  public:
    Entry SettingsOf(const Camera& camera) override {
        asked.push_back(camera.name);
        return entry;
    }
    // Runs the change on the entry at once and reports success, leaving the error string
    // untouched.
    bool ChangeSettings(const Camera& camera, const std::function<void(Entry&)>& change,
                        QString&) override {
        changed.push_back(camera.name);
        change(entry);
        return true;
    }

    // One entry serves whatever camera is named; the name is only logged.
    Entry entry;
    std::vector<QString> asked;
    std::vector<QString> changed;
};

// The media layer is given its camera settings: it takes them from the store it is handed,
// not from the user's configuration.
class CameraSettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { GstMediaServices::InitGStreamer(); }

    // A new graph of services given `store`, offering the test camera.
    void MakeGraph(CameraSettingsStorePtr store) {
        TestCameraSpec spec;
        spec.name = kCamera;
        // Calling this again within a test replaces both members, which gives a fresh camera that
        // has to read its settings anew.
        services_ = std::make_shared<GstMediaServices>(
            std::vector<TestCameraSpec>{spec}, std::make_shared<WidgetMediaWindows>(), store);
        graph_ = services_->CreateFilgraphManager();
    }
    // A start of the test camera: its capture filter in a new graph.
    std::shared_ptr<GstCaptureFilter> Start(CameraSettingsStorePtr store) {
        MakeGraph(std::move(store));
        // The cast gives null if the filter added is of another type.
        return std::dynamic_pointer_cast<GstCaptureFilter>(AddFilter(*graph_, kCamera));
    }

    std::shared_ptr<GstMediaServices> services_;
    FilgraphManagerPtr graph_;
};

TEST_F(CameraSettingsStoreTest, TheCameraTakesItsSettingsOnceAsItIsMade) {
    auto store = std::make_shared<NotingStore>();
    store->entry.format = kSmall;
    store->entry.pattern = QStringLiteral("ball");
    auto camera = Start(store);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->CurrentFormat(), kSmall);
    EXPECT_EQ(camera->Pattern(), "ball");
    // Comparing the whole list fails on a missing read as well as on a second one.
    EXPECT_EQ(store->asked, std::vector<QString>{kCamera});
}

TEST_F(CameraSettingsStoreTest, ARunningCameraDeliversTheFormatItWasHanded) {
    auto store = std::make_shared<NotingStore>();
    store->entry.format = kSmall;
    MakeGraph(store);
    ConnectCamera(*graph_, kCamera);
    graph_->Run();
    // The video size is read only after the graph is known to be running.
    ASSERT_TRUE(WaitForState(*graph_, State_Running, 5000));
    auto video = std::dynamic_pointer_cast<IBasicVideo2>(graph_);
    EXPECT_EQ(video->VideoWidth(), 320);
    EXPECT_EQ(video->VideoHeight(), 240);
    graph_->Stop();
    // Connecting, starting and stopping took nothing more from the store.
    EXPECT_EQ(store->asked.size(), 1u);
}

TEST_F(CameraSettingsStoreTest, WithoutAStoreTheUsersConfigurationIsNotRead) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // The redirect and the organization name come before the first CameraMemory call, so saving
    // and loading both see them.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("io.github.quensel.Test"));
    QString error;
    ASSERT_TRUE(CameraMemory::RememberFormat(kCamera, kSmall, error)) << error.toStdString();

    const int withoutStore = Start(nullptr)->CurrentFormat().width;
    // The control: the same saved format is picked up through CameraMemory, so the 640 without a
    // store does not come from a failed save.
    const int withMemory = Start(std::make_shared<CameraMemory>())->CurrentFormat().width;

    QCoreApplication::setOrganizationName(QString());
    qputenv("XDG_CONFIG_HOME", savedConfig);
    EXPECT_EQ(withoutStore, 640);  // the camera's default
    EXPECT_EQ(withMemory, 320);
}

TEST_F(CameraSettingsStoreTest, TheCamerasPageKeepsItsChangesInTheStore) {
    auto store = std::make_shared<NotingStore>();
    auto camera = Start(store);
    ASSERT_TRUE(camera);
    {
        CameraControlsDialog dialog(camera);
        auto* patterns = dialog.findChild<QComboBox*>(QStringLiteral("pattern"));
        ASSERT_TRUE(patterns);
        patterns->setCurrentText(QStringLiteral("ball"));
        EXPECT_TRUE(store->changed.empty());  // kept as the dialog closes
        // Rejecting the dialog still stores the change, and does so with a single write.
        dialog.reject();
    }
    EXPECT_EQ(store->changed, std::vector<QString>{kCamera});
    EXPECT_EQ(store->entry.pattern, "ball");
    EXPECT_EQ(Start(store)->Pattern(), "ball");
}

}  // namespace
