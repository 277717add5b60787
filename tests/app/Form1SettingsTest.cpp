// The camera list file as the window reads and writes it when the file system fails:
// every failure reaches the user with the system's reason, and nothing is lost.

#include <sys/stat.h>
#include <unistd.h>

#include "../support/ChildProcess.h"
#include "Form1Fixture.h"
#include "app/SettingsFile.h"
#include "support/SettingsText.h"

namespace {

using child_process::Entries;
using child_process::ReadFile;
using Names = std::set<std::string>;

class Form1SettingsTest : public Form1Fixture {
  protected:
    void SetUp() override {
        Form1Fixture::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "needs root";
        ::chmod(Dir().c_str(), 0777);
    }
    std::string Dir() const { return dir_.path().toStdString(); }
    static QString SettingsPath() {
        return QDir::current().absoluteFilePath(testsupport::SettingsTextPath());
    }
};

// A file that cannot be read is reported, and no later change replaces it with a list
// that lacks its names.
TEST_F(Form1SettingsTest, AnUnreadableFileIsReportedAndNeverReplaced) {
    const QByteArray file = "#FALSE#\r\n-1\r\n\"A\"\r\n\"B\"\r\n";
    WriteSettings(file);
    // Anyone may write it, nobody but root may read it.
    ASSERT_EQ(::chmod("Settings.txt", 0222), 0);
    script_->AddCamera("C");
    const std::string failure = child_process::Run([&]() -> std::string {
        if (!child_process::DropToNobody()) return "could not become nobody";
        Open();
        const QString expected = "The camera list could not be read:\r\n\r\n" + SettingsPath() +
                                 "\r\n\r\nPermission denied\r\n\r\n"
                                 "The file is left as it is; changes are not saved to it.";
        if (messages_->Texts() != QStringList{expected})
            return "messages: " + messages_->Texts().join(" | ").toStdString();
        if (Captions() != QStringList{"no cameras"}) return "the menu is not empty";
        // Changes that would save the list.
        form_->mnuCamerasConfigPin->trigger();
        AddCamera("C");
        if (Captions() != QStringList{"C"}) return "the camera was not added";
        if (messages_->shown.size() != 1) return "further messages shown";
        return {};
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(testsupport::ReadSettingsText(), file);
    EXPECT_EQ(Entries(Dir()), Names{"Settings.txt"});
}

// A full file system: the option toggle and Snap+Save both fail with the system's
// reason, and the old files keep every byte.
TEST_F(Form1SettingsTest, AFullFileSystemIsReportedAndTheOldFilesKept) {
    const std::string dir = Dir();
    script_->AddCamera("A");
    const std::string failure = child_process::Run([&]() -> std::string {
        if (std::string error = child_process::MountSmallTmpfs(dir, 256 * 1024); !error.empty())
            return error;
        if (::chdir(dir.c_str()) != 0) return "chdir failed";  // into the new file system
        const QByteArray settings = "#FALSE#\r\n0\r\n\"A\"\r\n";
        const QByteArray shot(20000, 'j');
        if (!child_process::WriteFile("Settings.txt", settings) ||
            !child_process::WriteFile("shot.jpg", shot))
            return "old files not written";
        Open();
        if (!PreviewRuns()) return "camera A does not run";
        if (!child_process::FillFileSystem(dir)) return "could not fill";

        form_->mnuCamerasConfigPin->trigger();
        const QString shotPath = QDir::current().absoluteFilePath("shot.jpg");
        form_->SetSaveDialogRunner(
            [&](const OpenFileNameA&) -> std::optional<QString> { return shotPath; });
        form_->cmdSnapSave->click();

        const QStringList expected{
            "The camera list could not be saved:\r\n\r\n" + SettingsPath() +
                "\r\n\r\nNo space left on device",
            "Snap+Save failed.\r\n\r\nThe file could not be written:\r\n\r\n" + shotPath +
                "\r\n\r\nNo space left on device"};
        if (messages_->Texts() != expected)
            return "messages: " + messages_->Texts().join(" | ").toStdString();
        if (testsupport::ReadSettingsText() != settings) return "Settings.txt changed";
        if (ReadFile("shot.jpg") != shot) return "shot.jpg changed";
        if (Entries(dir) != Names{"Settings.txt", "filler", "shot.jpg"})
            return "something was left behind";
        form_.reset();
        return {};
    });
    EXPECT_EQ(failure, "");
}

}  // namespace
