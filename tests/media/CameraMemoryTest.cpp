/*
 * Checks that a camera's chosen format, control values and test pattern survive a restart, and
 * what happens when they cannot be read or saved. Some tests go the user's way, through a test
 * camera and its dialogs; others call CameraMemory directly and look at the JSON it leaves. The
 * fixture points the user configuration at a temporary folder first, and Start then plays the part
 * of a program start. Steps that change the user or mount a file system run through
 * child_process::Run, which hands back a text that is empty on success.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "MediaTestSupport.h"
#include "app/CameraMemory.h"
#include "preview/gst/GstCaptureFilter.h"
#include "preview/gst/GstMediaServices.h"
#include "preview/v4l2/DeviceIdentity.h"
#include "preview/widgets/CameraControlsDialog.h"
#include "preview/widgets/PinFormatDialog.h"
#include "preview/widgets/WidgetMediaWindows.h"
#include "support/ChildProcess.h"

using namespace mediatest;
using Names = std::set<std::string>;

namespace {

// The slash, comma and space are there on purpose: they are awkward in a settings key, and the
// QSettings test has to write this name as Desk%2FCam%2C%20left.
const QString kCamera = QStringLiteral("Desk/Cam, left");

// Each start is a fresh media layer, as at a new start of the program; what it remembers
// goes to a temporary user configuration.
class CameraMemoryTest : public ::testing::Test {
  protected:
    // Both the folder and the organisation name have to be set before anything is remembered; with
    // an empty organisation name a save stores nothing.
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("io.github.quensel.Test"));
        GstMediaServices::InitGStreamer();
    }
    void TearDown() override {
        QCoreApplication::setOrganizationName(QString());
        // A variable that was unset comes back as an empty one, which the XDG rules treat the same
        // way.
        qputenv("XDG_CONFIG_HOME", savedConfig_);
    }

    // A start of the test camera: its capture filter in a new graph.
    std::shared_ptr<GstCaptureFilter> Start() {
        TestCameraSpec spec;
        spec.name = kCamera;
        // New services and a new CameraMemory replace the fixture's previous ones, so no object
        // held here carries a value from one start to the next. In `camera = Start()` the old
        // filter still lives until the new one has been made.
        services_ = std::make_shared<GstMediaServices>(std::vector<TestCameraSpec>{spec},
                                                       std::make_shared<WidgetMediaWindows>(),
                                                       std::make_shared<CameraMemory>());
        graph_ = services_->CreateFilgraphManager();
        // Null if the filter added under this name is not a GstCaptureFilter.
        return std::dynamic_pointer_cast<GstCaptureFilter>(AddFilter(*graph_, kCamera));
    }

    // Shows the capture pin's pages; `answer` acts on the list once it is up.
    void ShowPinPages(const std::shared_ptr<GstCaptureFilter>& camera,
                      const std::function<void(PinFormatDialog&)>& answer) {
        auto pages = services_->CreatePinPropertyPages();
        pages->SetPin(FindPin(camera, QStringLiteral("Capture")));
        // Show blocks while the dialog is open, so the answer is queued beforehand and runs from
        // the dialog's own event loop. The answer must accept or reject the dialog, or Show does
        // not return. The lambda holds references to this function's locals and so has to run
        // before it ends.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<PinFormatDialog*>(QApplication::activeModalWidget());
            // A failure here leaves only the lambda, not ShowPinPages or the test that called it.
            ASSERT_TRUE(dialog);
            answer(*dialog);
        });
        QWidget owner;
        pages->Show(&owner);
    }

    static QString Folder() { return QFileInfo(CameraMemory::FilePath()).path(); }
    static QByteArray Read() {
        return child_process::ReadFile(CameraMemory::FilePath().toStdString());
    }
    static bool Write(const QByteArray& content) {
        // The folder may not exist before the first save; mkpath also succeeds when it is already
        // there.
        return QDir().mkpath(Folder()) &&
               child_process::WriteFile(CameraMemory::FilePath().toStdString(), content);
    }
    // The start of a failed save's message: the file's path, an empty line, then the reason.
    // Callers add any further sentence themselves.
    static QString CannotSave(const QString& reason) {
        return CameraMemory::FilePath() + "\n\n" + reason;
    }

    // Removed with the fixture. As each test gets a fixture of its own, each begins with an empty
    // configuration.
    QTemporaryDir config_;
    QByteArray savedConfig_;
    // Declared before the graph, so it is destroyed after the graph that came from it.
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
        // Filled in row order, so an index in `listed` is also a row of the list: the 320 × 240
        // text is found at index 2 and selects the third row. A text that is missing would give
        // -1, which selects no row.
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
    // Accepting the dialog changes the running camera at once; the restart below checks the saved
    // half.
    EXPECT_EQ(camera->CurrentFormat().width, 320);

    // The next start.
    camera = Start();
    EXPECT_EQ(camera->CurrentFormat().width, 320);
    EXPECT_EQ(camera->CurrentFormat().height, 240);
    QString selected;
    // The dialog is only looked at here and then rejected, so the row read is the one it opened
    // with.
    ShowPinPages(camera, [&](PinFormatDialog& dialog) {
        selected = dialog.FormatList()->currentItem()->text();
        dialog.reject();
    });
    EXPECT_EQ(selected, QStringLiteral("320 \u00D7 240, 30 fps \u2014 uncompressed (YUYV)"));

    // A format the camera no longer offers: its default, without a word.
    CaptureFormat gone = camera->CurrentFormat();
    // None of the three listed formats has this width. RememberFormat does not compare it with
    // what the camera offers, so the save succeeds, and it replaces the 320 × 240 entry; a width
    // of 640 afterwards can therefore only be the default.
    gone.width = 1234;
    QString error;
    ASSERT_TRUE(CameraMemory::RememberFormat(kCamera, gone, error)) << error.toStdString();
    camera = Start();
    EXPECT_EQ(camera->CurrentFormat().width, 640);
}

TEST_F(CameraMemoryTest, ControlValuesComeBackAndResetForgetsThem) {
    auto camera = Start();
    // The default differs from the "ball" chosen below, so a value that was not restored would
    // show.
    EXPECT_EQ(camera->Pattern(), "smpte");
    {
        CameraControlsDialog dialog(camera);
        auto* patterns = dialog.findChild<QComboBox*>(QStringLiteral("pattern"));
        ASSERT_TRUE(patterns);
        patterns->setCurrentText(QStringLiteral("ball"));
        dialog.reject();  // saved as the dialog closes
    }
    EXPECT_EQ(camera->Pattern(), "ball");

    camera = Start();
    // This is a new filter whose own default is "smpte", so "ball" has to come from what was
    // remembered.
    EXPECT_EQ(camera->Pattern(), "ball");
    {
        CameraControlsDialog dialog(camera);
        auto* reset = dialog.findChild<QPushButton*>(QStringLiteral("resetToDefaults"));
        ASSERT_TRUE(reset);
        EXPECT_EQ(reset->text(), "Reset to defaults");
        // The click is handled before the call returns, so the combo box can be read on the next
        // line. The dialog is still open then, and the camera and the stored values are checked
        // after it closes.
        reset->click();
        EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("pattern"))->currentText(), "smpte");
        dialog.reject();
    }
    EXPECT_EQ(camera->Pattern(), "smpte");
    // The start after the reset shows that the stored value was dropped too: had only the camera
    // been reset, "ball" would return here.
    camera = Start();
    EXPECT_EQ(camera->Pattern(), "smpte");
}

TEST_F(CameraMemoryTest, NothingIsRememberedWithoutAnOrganisation) {
    // Undoes what SetUp did for this one test; the temporary configuration folder stays in place
    // so that it can be inspected.
    QCoreApplication::setOrganizationName(QString());
    CaptureFormat format{false, QStringLiteral("YUY2"), 320, 240, 30, 1};
    QString error;
    // Storing nothing counts as success here, so a caller has no error to show the user.
    EXPECT_TRUE(CameraMemory::RememberFormat(kCamera, format, error));
    EXPECT_FALSE(CameraMemory::Format(kCamera));
    // Not even a subfolder may have been made.
    EXPECT_TRUE(QDir(config_.path()).isEmpty());
}

// Message boxes shown while it lives: their texts, each closed as soon as it shows.
class MessageBoxes {
  public:
    // Must be alive before the code that may show a box. A box opened with exec waits in an event
    // loop of its own, where this timer goes on firing, closes the box and lets the waiting code
    // continue; without it the test would hang.
    MessageBoxes() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The cast fails for other modal windows, such as the format dialog, and leaves them
            // open.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts_ += box->text();
                // Closing the box right after noting its text keeps the next tick from noting it a
                // second time.
                box->done(QMessageBox::Ok);
            }
        });
        timer_.start();
    }
    const QStringList& Texts() const { return texts_; }

  private:
    QTimer timer_;
    QStringList texts_;
};

// A remembered format is read back only as it was written; any other text is no format,
// and the camera then starts with its default.
TEST_F(CameraMemoryTest, FormatsAreReadOnlyAsTheyAreWritten) {
    struct Case {
        const char* text;
        std::optional<CaptureFormat> expected;
    };
    for (const Case& c : {
             // The accepted rows mark the limits: 99999 is still a width and 100000 is not, 999999
             // is still a frame rate numerator and 1000000 is not. The refused ones each break one
             // detail, such as a zero denominator, a doubled or trailing space, a capital X or a
             // missing rate. The flag in front of the expected code is not in the text but follows
             // from it: true for MJPG, false for YUY2 and NV12.
             Case{"MJPG 1920x1080 60/1", CaptureFormat{true, "MJPG", 1920, 1080, 60, 1}},
             Case{"YUY2 320x240 15/2", CaptureFormat{false, "YUY2", 320, 240, 15, 2}},
             Case{"NV12 99999x1 999999/999999",
                  CaptureFormat{false, "NV12", 99999, 1, 999999, 999999}},
             Case{"YUY2 320x240 30/0", std::nullopt},
             Case{"YUY2 320x240", std::nullopt},
             Case{"YUY2  320x240 30/1", std::nullopt},
             Case{"YUY2 320x240 30/1 ", std::nullopt},
             Case{"YUY2 320X240 30/1", std::nullopt},
             Case{"YUY2 100000x240 30/1", std::nullopt},
             Case{"YUY2 320x240 1000000/1", std::nullopt},
             Case{"YUY2 320x240 30", std::nullopt},
             Case{"YUY2 -320x240 30/1", std::nullopt},
             Case{"", std::nullopt},
         }) {
        // The file is put together by hand because saving a CaptureFormat could not produce the
        // malformed texts.
        QJsonObject entry;
        entry[QStringLiteral("format")] = QString::fromLatin1(c.text);
        QJsonObject cameras;
        cameras[kCamera] = entry;
        QJsonObject root;
        root[QStringLiteral("cameras")] = cameras;
        ASSERT_TRUE(Write(QJsonDocument(root).toJson()));
        EXPECT_EQ(CameraMemory::Format(kCamera), c.expected) << c.text;
    }
}

TEST_F(CameraMemoryTest, WhatIsSavedComesBackAndOtherCamerasAndUnknownFieldsStay) {
    // The starting file holds what a save must not lose: a second camera with quotes in its name,
    // a field inside this camera's entry that Entry does not know, and another at the top level.
    ASSERT_TRUE(Write(R"({"cameras": {"Other \"cam\"": {"format": "MJPG 1920x1080 60/1",
                           "controls": {"980900": 7}},
                         "Desk/Cam, left": {"zoomPreset": "wide"}},
                         "future": 1})"));
    const CaptureFormat format{false, QStringLiteral("YUY2"), 320, 240, 15, 2};
    QString error;
    ASSERT_TRUE(CameraMemory::Update(
        kCamera,
        [&](CameraMemory::Entry& entry) {
            // The callback is given the stored entry, which at this point has an unknown field but
            // no format.
            EXPECT_FALSE(entry.format);
            entry.format = format;
            // Controls are keyed by number in memory and by the same number in hexadecimal,
            // without 0x, in the file. The negative value checks that the sign survives.
            entry.controls = {{0x980900, -5}, {0x98091a, 4000}};
            entry.pattern = QStringLiteral("ball");
        },
        error))
        << error.toStdString();

    const CameraMemory::Entry mine = CameraMemory::Recall(kCamera);
    ASSERT_TRUE(mine.format);
    EXPECT_EQ(*mine.format, format);
    EXPECT_EQ(mine.controls, (std::map<uint32_t, int32_t>{{0x980900, -5}, {0x98091a, 4000}}));
    EXPECT_EQ(mine.pattern, "ball");
    const CameraMemory::Entry other = CameraMemory::Recall(QStringLiteral("Other \"cam\""));
    ASSERT_TRUE(other.format);
    // The other camera's text "MJPG 1920x1080 60/1" is read back whole: the rate 60/1 becomes 60
    // fps.
    EXPECT_EQ(other.format->Caption(), QStringLiteral("1920 \u00D7 1080, 60 fps \u2014 MJPEG"));
    EXPECT_EQ(other.controls, (std::map<uint32_t, int32_t>{{0x980900, 7}}));
    // "Desk" is the part of the camera's name before the slash; it must not be taken for a group
    // that contains the camera.
    EXPECT_FALSE(CameraMemory::Recall(QStringLiteral("Desk")).format);

    // Recall does not return fields it has no member for, so these are looked up in the JSON
    // itself.
    const QJsonObject root = QJsonDocument::fromJson(Read()).object();
    EXPECT_EQ(root.value("future").toInt(), 1);
    EXPECT_EQ(root.value("cameras").toObject().value(kCamera).toObject().value("zoomPreset"),
              "wide");

    // Forgetting the controls keeps the format.
    ASSERT_TRUE(CameraMemory::Update(
        kCamera,
        [](CameraMemory::Entry& entry) {
            // The format is left untouched in the callback, and Update has to write it back
            // unchanged.
            entry.controls.clear();
            entry.pattern.clear();
        },
        error));
    EXPECT_TRUE(CameraMemory::Recall(kCamera).controls.empty());
    EXPECT_EQ(CameraMemory::Recall(kCamera).pattern, "");
    EXPECT_EQ(CameraMemory::Format(kCamera), format);
    // A save leaves no temporary file beside the real one.
    EXPECT_EQ(Names(child_process::Entries(Folder().toStdString())), Names{"cameras.json"});
}

// What an earlier version kept through QSettings is used, and carried over at the first save.
TEST_F(CameraMemoryTest, SettingsKeptByAnEarlierVersionAreUsedAndCarriedOver) {
    {
        // The inner scope matters: QSettings writes its pending values to disk at the latest when
        // it is destroyed, and the file must exist before CameraMemory looks for it.
        QSettings earlier(QSettings::NativeFormat, QSettings::UserScope,
                          QCoreApplication::organizationName(), QStringLiteral("cameras"));
        // The name is percent-encoded since QSettings takes a slash in a key as a group separator.
        earlier.setValue("Desk%2FCam%2C%20left/format", "YUY2 320x240 30/1");
        earlier.setValue("Desk%2FCam%2C%20left/controls/980900", 12);
        earlier.setValue("Desk%2FCam%2C%20left/pattern", "ball");
        earlier.setValue("Other/format", "MJPG 640x480 30/1");
    }
    ASSERT_TRUE(QFileInfo::exists(Folder() + "/cameras.conf"));
    // No JSON file has been saved yet, so these values come from the old settings.
    EXPECT_EQ(CameraMemory::Format(kCamera)->width, 320);
    EXPECT_EQ(CameraMemory::Controls(kCamera), (std::map<uint32_t, int32_t>{{0x980900, 12}}));
    EXPECT_EQ(CameraMemory::Pattern(kCamera), "ball");

    QString error;
    // The change concerns "Other" alone, yet the first save has to bring every old entry along. If
    // it carried over just the camera being changed, the checks on kCamera after it would fail.
    ASSERT_TRUE(CameraMemory::Update(
        QStringLiteral("Other"), [](CameraMemory::Entry& entry) { entry.pattern = "snow"; },
        error));
    ASSERT_TRUE(QFileInfo::exists(CameraMemory::FilePath()));
    EXPECT_EQ(CameraMemory::Pattern(kCamera), "ball");
    EXPECT_EQ(CameraMemory::Controls(kCamera), (std::map<uint32_t, int32_t>{{0x980900, 12}}));
    EXPECT_EQ(CameraMemory::Format(QStringLiteral("Other"))->width, 640);
    EXPECT_EQ(CameraMemory::Pattern(QStringLiteral("Other")), "snow");
}

// A file that is there but cannot be read is never replaced: the save says why and the
// file keeps every byte. The unreadable one is written by "nobody", who may write it but
// not read it (needs root).
TEST_F(CameraMemoryTest, ADeviceIsRememberedByItsIdentityStartingFromWhatItsNameHad) {
    const CaptureFormat byName{false, QStringLiteral("YUY2"), 640, 480, 30, 1};
    const CaptureFormat left{true, QStringLiteral("MJPG"), 1280, 720, 30, 1};
    const CaptureFormat right{false, QStringLiteral("YUY2"), 320, 240, 15, 1};
    const QString name = QStringLiteral("Twin Cam");
    // Two devices of the same model share a name and differ in their serial alone, so the name
    // cannot tell them apart.
    const CameraMemory::Camera a{name, QStringLiteral("usb:046d:0825 serial:AAA")};
    const CameraMemory::Camera b{name, QStringLiteral("usb:046d:0825 serial:BBB")};
    QString error;
    // What an earlier version remembered by the name.
    ASSERT_TRUE(CameraMemory::Update(
        name,
        [&](CameraMemory::Entry& e) {
            e.format = byName;
            e.controls[0x980900] = 7;
        },
        error))
        << error.toStdString();
    // Neither identity has an entry yet, so both fall back to the one stored under the name.
    EXPECT_EQ(CameraMemory::Format(a), byName);
    EXPECT_EQ(CameraMemory::Format(b), byName);

    // Each device's change is its own, and starts from what the name had.
    ASSERT_TRUE(CameraMemory::RememberFormat(a, left, error)) << error.toStdString();
    // The second device still starts from the name's entry and not from what was just saved for
    // the first.
    ASSERT_TRUE(CameraMemory::RememberFormat(b, right, error)) << error.toStdString();
    EXPECT_EQ(CameraMemory::Format(a), left);
    EXPECT_EQ(CameraMemory::Format(b), right);
    // RememberFormat was given a format only; the control value shows that the device's new entry
    // began as a copy of the name's.
    EXPECT_EQ(CameraMemory::Controls(a), (std::map<uint32_t, int32_t>{{0x980900, 7}}));
    // The name's entry stays for a camera whose device has no identity.
    EXPECT_EQ(CameraMemory::Format(name), byName);
    // An identity that was never saved still falls back to the name, also after other devices have
    // entries of their own.
    EXPECT_EQ(CameraMemory::Format(CameraMemory::Camera{name, QStringLiteral("usb:1:2 serial:C")}),
              byName);

    // The file keeps the name's entry where it was, the devices' entries apart.
    QFile file(CameraMemory::FilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // Entries by name stay under "cameras" and entries by identity go under "devices", so a save
    // for a device leaves the name's text as it was.
    EXPECT_EQ(root["cameras"].toObject()[name].toObject()["format"].toString(),
              "YUY2 640x480 30/1");
    EXPECT_EQ(root["devices"].toObject()[a.identity].toObject()["format"].toString(),
              "MJPG 1280x720 30/1");
    EXPECT_EQ(root["devices"].toObject()[b.identity].toObject()["format"].toString(),
              "YUY2 320x240 15/1");
}

TEST(DeviceIdentityTest, SerialElseModelAndPortElseNone) {
    struct Case {
        const char *vendor, *product, *serial, *port, *identity;
    };
    // The first two rows differ in port and in the case of the vendor but give one identity: with
    // a serial the port does not count, and 046D is written as 046d. Without a serial the port
    // takes its place. With neither, or with no vendor and product, the identity is empty, even if
    // a serial is known as in the last row.
    const Case cases[] = {
        {"046D", "0825", "A1B2", "pci-0000:00:14.0-usb-0:1:1.0", "usb:046d:0825 serial:A1B2"},
        {"046d", "0825", "A1B2", "pci-0000:00:14.0-usb-0:2:1.0", "usb:046d:0825 serial:A1B2"},
        {"046d", "0825", "", "pci-0000:00:14.0-usb-0:1:1.0",
         "usb:046d:0825 port:pci-0000:00:14.0-usb-0:1:1.0"},
        {"046d", "0825", "", "", ""},
        {"", "", "A1B2", "platform-vivid", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceIdentity::Of(QString::fromLatin1(c.vendor), QString::fromLatin1(c.product),
                                     QString::fromLatin1(c.serial), QString::fromLatin1(c.port)),
                  QString::fromLatin1(c.identity))
            << c.vendor << ":" << c.product << " " << c.serial << " " << c.port;
    }
    // An empty path and a node that does not exist both give an empty identity and no error.
    EXPECT_EQ(DeviceIdentity::OfNode(QString()), QString());
    EXPECT_EQ(DeviceIdentity::OfNode(QStringLiteral("/nonexistent/video0")), QString());
}

TEST_F(CameraMemoryTest, AFileThatCannotBeReadIsNeverReplaced) {
    struct Case {
        const char* name;
        QByteArray content;
        bool unreadable;
        QString reason;
    };
    // This content is valid, so in the case that uses it the permissions are the sole reason for
    // the failure.
    const QByteArray good = R"({"cameras": {"Desk/Cam, left": {"pattern": "ball"}}})";
    const Case cases[] = {
        {"cut off", R"({"cameras": {"Desk/Cam, left": {"pattern": "ba)", false,
         "unterminated string"},
        {"not a list of cameras", R"({"cameras": ["Desk/Cam, left"]})", false,
         "not a list of cameras"},
        {"may not be read", good, true, "Permission denied"},
    };
    // QTemporaryDir makes its folder for the owner alone; the child that becomes "nobody" could
    // not otherwise get to the file inside it.
    ASSERT_EQ(::chmod(config_.path().toLocal8Bit().constData(), 0777), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Write(c.content));
        const std::string file = CameraMemory::FilePath().toStdString();
        if (c.unreadable) {
            // The folder is opened for writing as well, so the system would let "nobody" replace
            // the file; that it stays has to come from CameraMemory itself.
            ASSERT_EQ(::chmod(Folder().toLocal8Bit().constData(), 0777), 0);
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
            // Write permission for the owner and nothing else: opening the file for reading fails
            // with "Permission denied".
            ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
        }
        // Giving up root changes the whole process, so it is done in a child, and the parent stays
        // able to read the file and go on with the next case. Each early return names the step
        // that failed.
        const std::string failure = child_process::Run([&]() -> std::string {
            if (c.unreadable && !child_process::DropToNobody()) return "could not become nobody";
            // An unreadable file recalls as an empty entry. In the third case the file does hold
            // "ball", which must not come through.
            if (CameraMemory::Recall(kCamera).pattern != "") return "something was recalled";
            QString error;
            if (CameraMemory::Update(
                    kCamera, [](CameraMemory::Entry& entry) { entry.pattern = "snow"; }, error))
                return "the file was replaced";
            const QString expected = CannotSave(c.reason) +
                                     "\n\nThe file is left as it is; changes are not saved to it.";
            if (error != expected) return "error: " + error.toStdString();
            return {};
        });
        EXPECT_EQ(failure, "");
        // Read by the parent, which still has its rights and can open the file that the child
        // could not.
        EXPECT_EQ(child_process::ReadFile(file), c.content);
        EXPECT_EQ(child_process::Entries(Folder().toStdString()), Names{"cameras.json"});
    }
}

// On a full file system (a small tmpfs in a private mount namespace; needs root) the save
// fails with the system's reason and the old file keeps every byte.
TEST_F(CameraMemoryTest, AFullFileSystemIsReportedAndTheOldFileKept) {
    const std::string config = config_.path().toStdString();
    const std::string failure = child_process::Run([&]() -> std::string {
        // The mount covers the configuration folder, so all paths below it lead to the small file
        // system. At 256 KiB it is quickly filled.
        if (std::string error = child_process::MountSmallTmpfs(config, 256 * 1024); !error.empty())
            return error;
        QString error;
        // This save has to come before the filling: it makes the old file that the failed save
        // must preserve.
        if (!CameraMemory::Update(
                kCamera, [](CameraMemory::Entry& entry) { entry.pattern = "ball"; }, error))
            return "first save: " + error.toStdString();
        const QByteArray old = Read();
        if (!child_process::FillFileSystem(config)) return "could not fill";
        // Changes a control and not the pattern, so the pattern read at the end can still be
        // compared with the first save.
        if (CameraMemory::Update(
                kCamera, [](CameraMemory::Entry& entry) { entry.controls[0x980900] = 3; }, error))
            return "saved on a full file system";
        if (error != CannotSave("No space left on device")) return "error: " + error.toStdString();
        if (Read() != old) return "the old file changed";
        // A partly written new file must be cleaned up too, not just kept away from the old one.
        if (child_process::Entries(Folder().toStdString()) != Names{"cameras.json"})
            return "something was left behind";
        if (CameraMemory::Pattern(kCamera) != "ball") return "the old settings are gone";
        return {};
    });
    EXPECT_EQ(failure, "");
}

// A failed save reaches the user once, as the dialog that changed something closes (a
// slider moved ten times is one save), and once for a format chosen in the pin's pages.
TEST_F(CameraMemoryTest, AFailedSaveIsShownOnceWithTheReason) {
    // mkpath makes every part of the path a folder, cameras.json included, so writing the file
    // fails with "Is a directory". The camera still has to start.
    ASSERT_TRUE(QDir().mkpath(CameraMemory::FilePath()));  // a folder where the file goes
    const QString expected =
        "The settings of the camera \"Desk/Cam, left\" could not be saved:"
        "\n\n" +
        CannotSave("Is a directory");
    auto camera = Start();
    {
        // Created before the dialog and therefore destroyed after it, so a box shown as the dialog
        // closes is caught.
        MessageBoxes boxes;
        CameraControlsDialog dialog(camera);
        auto* patterns = dialog.findChild<QComboBox*>(QStringLiteral("pattern"));
        ASSERT_TRUE(patterns);
        patterns->setCurrentText(QStringLiteral("ball"));
        patterns->setCurrentText(QStringLiteral("snow"));
        // Two changes have been made by now and no message has appeared; the save and its one
        // message wait for the dialog to close.
        EXPECT_EQ(boxes.Texts(), QStringList{});
        dialog.reject();
        EXPECT_EQ(boxes.Texts(), QStringList{expected});
        EXPECT_EQ(camera->Pattern(), "snow");  // the camera keeps what was set
    }
    {
        MessageBoxes boxes;
        ShowPinPages(camera, [](PinFormatDialog& dialog) {
            // Row 0 is the largest format, 1280 × 720, and differs from the default of 640 × 480.
            dialog.FormatList()->setCurrentRow(0);
            dialog.accept();
        });
        EXPECT_EQ(boxes.Texts(), QStringList{expected});
        // The failed save does not undo the choice: the camera runs with the new format until it
        // is started again.
        EXPECT_EQ(camera->CurrentFormat().width, 1280);
    }
}

TEST(CaptureFormatCaptionTest, ReadsAsPeopleSayIt) {
    struct Case {
        CaptureFormat format;
        QString caption;
    };
    // The rate is the fraction worked out, so 15/2 reads as 7.5 and 30/1 as plain 30. The code
    // YUY2 is shown as YUYV, while NV12 keeps its own name.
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
    // Size decides before speed: 1280 × 720 at 10 fps comes ahead of 640 × 480 at 60 fps.
    EXPECT_TRUE(CaptureFormat::ListsBefore(big, fast));
    EXPECT_TRUE(CaptureFormat::ListsBefore(fast, slow));
    EXPECT_FALSE(CaptureFormat::ListsBefore(slow, fast));
    // A format does not come before itself, as std::sort requires of a comparison.
    EXPECT_FALSE(CaptureFormat::ListsBefore(slow, slow));
}

}  // namespace
