#include <QStandardPaths>
#include <map>

#include "Form1Fixture.h"
#include "app/AppId.h"
#include "app/CommandLine.h"
#include "app/UserFolders.h"
#include "support/SettingsText.h"

namespace {

// HOME and the XDG folders point into a temporary folder for the test's duration.
class UserFoldersTest : public Form1Fixture {
  protected:
    void SetUp() override {
        Form1Fixture::SetUp();
        ASSERT_TRUE(home_.isValid());
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR"}) {
            saved_[name] = qEnvironmentVariableIsSet(name)
                               ? std::optional<QByteArray>(qgetenv(name))
                               : std::nullopt;
        }
        qputenv("HOME", home_.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", home_.filePath("data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toLocal8Bit());
        qunsetenv("XDG_PICTURES_DIR");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name.c_str(), *value);
            } else {
                qunsetenv(name.c_str());
            }
        }
        Form1Fixture::TearDown();
    }

    // Names the Pictures folder as the user-dirs file of the XDG folders does.
    void SetPicturesDir(const QString& line) {
        ASSERT_TRUE(QDir().mkpath(home_.filePath("config")));
        QFile f(home_.filePath("config/user-dirs.dirs"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("XDG_PICTURES_DIR=\"" + line + "\"\n").toUtf8());
    }

    // The folder the first Snap+Save dialog opens in, with the program in `programFolder`
    // (and started with --user-data when `userData`).
    QString FirstDialogFolder(const QString& programFolder, bool userData = false) {
        script_->AddCamera("A");
        WriteSettings("#FALSE#\r\n0\r\n\"A\"\r\n");
        form_ = std::make_unique<Form1>(services_, messages_);
        form_->SetProgramFolder(programFolder);
        form_->SetUserData(userData);
        form_->Load();
        QString initialDir;
        form_->SetSaveDialogRunner([&](const OpenFileNameA& record) -> std::optional<QString> {
            initialDir = QString::fromLocal8Bit(record.lpstrInitialDir);
            return std::nullopt;
        });
        form_->cmdSnapSave->click();
        return initialDir;
    }

    QTemporaryDir home_;
    std::map<std::string, std::optional<QByteArray>> saved_;
};

// A folder in which nobody, not even root, can make a file.
const QString kUnwritable = QStringLiteral("/proc");

TEST_F(UserFoldersTest, DataFolderIsMadeOnFirstUseAndHoldsTheSettings) {
    const QString folder = home_.filePath("data/") + AppId();
    EXPECT_EQ(UserFolders::DataFolder(), folder);
    EXPECT_EQ(AppId(), "io.github.quensel.Quensel");
    ASSERT_FALSE(QFileInfo::exists(folder));

    QString error;
    ASSERT_TRUE(UserFolders::EnterDataFolder(error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QDir::currentPath(), folder);
    // The window's first change writes the file there, and a second start reads it back.
    Open().mnuCamerasConfigPin->trigger();
    EXPECT_EQ(Settings(), "#TRUE#\r\n-1\r\n");
    EXPECT_TRUE(testsupport::SettingsTextExists(folder));
    EXPECT_FALSE(testsupport::SettingsTextExists(dir_.path()));
    ASSERT_TRUE(UserFolders::EnterDataFolder(error));  // already there
    Open();
    EXPECT_TRUE(form_->mnuCamerasConfigPin->isChecked());

    // Without XDG_DATA_HOME: ~/.local/share.
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(UserFolders::DataFolder(), home_.filePath(".local/share/") + AppId());
}

TEST_F(UserFoldersTest, DataFolderThatCannotBeMadeSaysWhyAndStaysPut) {
    // A file where a folder of the path should be.
    QFile blocker(home_.filePath("data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString before = QDir::currentPath();
    QString error;
    EXPECT_FALSE(UserFolders::EnterDataFolder(error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(error.contains("directory", Qt::CaseInsensitive)) << error.toStdString();
    EXPECT_EQ(QDir::currentPath(), before);
}

// With neither XDG_DATA_HOME nor HOME there is no data folder: nothing is made (Qt would
// name /.local/share), the reason says which variables are missing, and the current
// folder stays.
TEST_F(UserFoldersTest, NoDataFolderWithoutHomeOrXdgDataHome) {
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("HOME");
    EXPECT_TRUE(UserFolders::DataFolder().isEmpty());
    const QString before = QDir::currentPath();
    const bool rootHadIt = QFileInfo::exists(QStringLiteral("/.local/share/") + AppId());
    QString error;
    EXPECT_FALSE(UserFolders::EnterDataFolder(error));
    EXPECT_TRUE(error.contains("XDG_DATA_HOME") && error.contains("HOME")) << error.toStdString();
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(QFileInfo::exists(QStringLiteral("/.local/share/") + AppId()), rootHadIt);
    // A relative XDG_DATA_HOME does not count either.
    qputenv("XDG_DATA_HOME", "data");
    EXPECT_TRUE(UserFolders::DataFolder().isEmpty());
}

TEST_F(UserFoldersTest, FirstSaveGoesToTheProgramFolderOnlyWhenItTakesFiles) {
    // A build tree: the program's own folder.
    QTemporaryDir program;
    EXPECT_EQ(FirstDialogFolder(program.path()), program.path());

    // Installed: the Pictures folder the user-dirs file names, made when missing.
    SetPicturesDir("$HOME/Bilder");
    const QString pictures = home_.filePath("Bilder");
    ASSERT_FALSE(QFileInfo::exists(pictures));
    EXPECT_EQ(FirstDialogFolder(kUnwritable), pictures);
    EXPECT_TRUE(QFileInfo(pictures).isDir());

    // After a save, the folder of the file saved last.
    QTemporaryDir out;
    form_->SetSaveDialogRunner(
        [&](const OpenFileNameA&) -> std::optional<QString> { return out.filePath("a.jpg"); });
    form_->cmdSnapSave->click();
    ASSERT_TRUE(QFile::exists(out.filePath("a.jpg")));
    EXPECT_EQ(form_->SaveDirectory(), QDir(out.path()).absolutePath());
    EXPECT_TRUE(messages_->shown.empty());
}

// Installed into a prefix the user may write ($HOME/.local) and started from the
// desktop entry (--user-data): the first dialog proposes Pictures, not the program's
// folder. Started otherwise from the same folder, the program's folder as before.
TEST_F(UserFoldersTest, WithUserDataTheFirstSaveGoesToPicturesEvenFromAWritablePrefix) {
    QTemporaryDir prefix;
    const QString bin = prefix.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(UserFolders::CanWriteIn(bin));
    SetPicturesDir("$HOME/Bilder");
    EXPECT_EQ(FirstDialogFolder(bin, /*userData=*/true), home_.filePath("Bilder"));
    EXPECT_EQ(FirstDialogFolder(bin, /*userData=*/false), bin);
    // XDG_PICTURES_DIR in the environment comes before the user-dirs file.
    const QString given = home_.filePath("Fotos");
    qputenv("XDG_PICTURES_DIR", given.toLocal8Bit());
    EXPECT_EQ(FirstDialogFolder(bin, /*userData=*/true), given);
    EXPECT_TRUE(QFileInfo(given).isDir());
}

TEST_F(UserFoldersTest, PicturesFolderDefaultsToHomePictures) {
    EXPECT_EQ(UserFolders::FirstSaveFolder(kUnwritable), home_.filePath("Pictures"));
    EXPECT_TRUE(QFileInfo(home_.filePath("Pictures")).isDir());
    EXPECT_FALSE(UserFolders::CanWriteIn(kUnwritable));
    EXPECT_FALSE(UserFolders::CanWriteIn(home_.filePath("no such folder")));
    EXPECT_TRUE(UserFolders::CanWriteIn(home_.path()));
    // The probe leaves nothing behind.
    EXPECT_EQ(QDir(home_.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST(UserDataOptionTest, GoesWithTheWindowSnapAndListCamerasAndIsInTheHelp) {
    const auto parse = [](QStringList args) {
        args.prepend(QStringLiteral("quensel"));
        return CommandLine::Parse(args);
    };
    EXPECT_FALSE(parse({}).userData);
    const CommandLine window = parse({"--user-data", "--test-camera"});
    EXPECT_EQ(window.command, CommandLine::Command::Window);
    EXPECT_TRUE(window.userData);
    const CommandLine snap = parse({"--user-data", "--snap", "x.jpg"});
    EXPECT_EQ(snap.command, CommandLine::Command::Snap);
    EXPECT_TRUE(snap.userData);
    const CommandLine list = parse({"--list-cameras", "--user-data"});
    EXPECT_EQ(list.command, CommandLine::Command::ListCameras);
    EXPECT_TRUE(list.userData);
    const CommandLine record = parse({"--user-data", "--record", "x.mp4"});
    EXPECT_EQ(record.command, CommandLine::Command::UsageError);
    EXPECT_TRUE(record.errorMessage.contains("--user-data")) << record.errorMessage.toStdString();
    EXPECT_TRUE(CommandLine::HelpText().contains("--user-data"));
    EXPECT_TRUE(CommandLine::HelpText().contains("$XDG_DATA_HOME/io.github.quensel.Quensel"));
}

}  // namespace
