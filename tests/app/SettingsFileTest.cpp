/*
 * Checks how camera settings are turned into text, read back and kept on disk. The format tests
 * compare exact bytes and then parse them again, the parse test feeds in text that is off the
 * format and expects Repaired, and the disk tests go through Write, Read and Remove in a temporary
 * folder of their own. The save cases shared with other writers run through saver_. Steps that
 * give up root run inside child_process::Run and return their failure as text, so an empty string
 * means that all went well.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "../support/SaveCases.h"
#include "app/SettingsFile.h"

namespace {

CameraSettings Make(bool pin, int16_t current, QStringList names) {
    CameraSettings s;
    s.ConfigPin = pin;
    s.CurrentCamera = current;
    s.Names = std::move(names);
    return s;
}

// Gives empty bytes when the file cannot be opened, so an absent file and an empty one look alike;
// callers compare with content that is not empty.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

TEST(SettingsFileFormat, WritesTheExactLines) {
    struct Case {
        CameraSettings settings;
        QByteArray bytes;
    };
    // Each line ends in CR LF, the last one too: the option, the index, then one quoted name per
    // line. Inside a name a quote starts a pair: "" stands for a quote, "r for CR and "n for LF.
    // So a name that ends in a quote ends in three on disk, two for the character and one to
    // close.
    const Case cases[] = {
        {Make(false, -1, {}), "#FALSE#\r\n-1\r\n"},
        {Make(true, -1, {}), "#TRUE#\r\n-1\r\n"},
        {Make(true, 1, {"Cam A", "Cam B"}), "#TRUE#\r\n1\r\n\"Cam A\"\r\n\"Cam B\"\r\n"},
        {Make(false, 0, {"USB, Camera", " lead & trail "}),
         "#FALSE#\r\n0\r\n\"USB, Camera\"\r\n\" lead & trail \"\r\n"},
        {Make(false, -1, {""}), "#FALSE#\r\n-1\r\n\"\"\r\n"},
        // UTF-8 is the locale's character set here.
        {Make(false, -1, {QString::fromUtf8("Kamera \xc3\xa4")}),
         "#FALSE#\r\n-1\r\n\"Kamera \xc3\xa4\"\r\n"},
        // Names the plain format cannot carry.
        {Make(false, -1, {"Say \"cheese\""}), "#FALSE#\r\n-1\r\n\"Say \"\"cheese\"\"\"\r\n"},
        {Make(false, -1, {"two\r\nlines", "lf\n"}),
         "#FALSE#\r\n-1\r\n\"two\"r\"nlines\"\r\n\"lf\"n\"\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsFile::Format(c.settings), c.bytes) << c.bytes.toStdString();
        const SettingsFile::ReadResult back = SettingsFile::Parse(c.bytes);
        // Read, not Repaired: whatever Format writes has to count as well-formed, or a plain save
        // and load would be reported as a repair.
        EXPECT_EQ(back.status, SettingsFile::Status::Read) << c.bytes.toStdString();
        EXPECT_EQ(back.settings, c.settings) << c.bytes.toStdString();
    }
}

TEST(SettingsFileFormat, EveryNameReadsBackWhole) {
    // Names that could be taken for something else on the way back. The name "r is written as
    // """r" and must not come back as CR, because the doubled quote is used up before the r is
    // looked at. Others look like header lines (#TRUE#, -1) or are blank, and count as names only
    // because they are quoted.
    const QStringList names = {
        "\"",   "\"\"",       "a\"",     "\"a",       "\"r",       "x\"n", "\r",
        "\n\r", "end\"",      "\"\"\"r", "Cam (2)",   "a,b,\"c\"", "   ",  "#TRUE#",
        "-1",   "no cameras", "&Cam",    "tab\there", "\"\n\"",
    };
    const CameraSettings settings = Make(true, 3, names);
    const SettingsFile::ReadResult back = SettingsFile::Parse(SettingsFile::Format(settings));
    EXPECT_EQ(back.status, SettingsFile::Status::Read);
    EXPECT_EQ(back.settings, settings);
}

TEST(SettingsFileParse, FilesOffTheFormatKeepTheirNames) {
    struct Case {
        const char* what;
        QByteArray bytes;
        CameraSettings expected;
    };
    // A bad line costs as little as possible. A missing header line leaves its default (false, -1)
    // and the line found there is tried as the next item, so "0" in the option's place becomes the
    // index. An index must fit 16 bits and point at a name: 2 with two names falls back to -1, as
    // only 0 and 1 exist. A raw line break ends a name, so the rest is a name of its own that
    // keeps its closing quote as text.
    const Case cases[] = {
        {"empty", "", Make(false, -1, {})},
        {"option only", "#TRUE#\r\n", Make(true, -1, {})},
        {"option without line end", "#TRUE#", Make(true, -1, {})},
        {"not a truth value", "yes\r\n0\r\n\"A\"\r\n", Make(false, 0, {"A"})},
        {"option line missing", "0\r\n\"A\"\r\n", Make(false, 0, {"A"})},
        {"both header lines missing", "\"A\"\r\n\"B\"\r\n", Make(false, -1, {"A", "B"})},
        {"index not a number", "#TRUE#\r\nfirst\r\n\"A\"\r\n", Make(true, -1, {"A"})},
        {"index out of 16 bits", "#FALSE#\r\n40000\r\n\"A\"\r\n", Make(false, -1, {"A"})},
        {"index without a name line", "#FALSE#\r\n2\r\n\"A\"\r\n\"B\"\r\n",
         Make(false, -1, {"A", "B"})},
        {"index below -1", "#FALSE#\r\n-2\r\n\"A\"\r\n", Make(false, -1, {"A"})},
        {"stray blank lines", "\r\n#TRUE#\r\n\r\n1\r\n\r\n\"A\"\r\n  \r\n\"B\"\r\n\r\n\r\n",
         Make(true, 1, {"A", "B"})},
        {"lone LF line ends", "#TRUE#\n0\n\"A\"\n", Make(true, 0, {"A"})},
        {"last line cut short", "#FALSE#\r\n0\r\n\"A\"\r\n\"Cam", Make(false, 0, {"A", "Cam"})},
        {"unquoted name", "#FALSE#\r\n-1\r\nPlain Cam\r\n", Make(false, -1, {"Plain Cam"})},
        {"text after the closing quote", "#FALSE#\r\n-1\r\n\"A\",junk\r\n", Make(false, -1, {"A"})},
        {"spaces around items", "  #TRUE#  \r\n 0 \r\n  \"A\"\r\n", Make(true, 0, {"A"})},
        {"name broken over lines by an old writer", "#FALSE#\r\n-1\r\n\"Cam\r\nera\"\r\n",
         Make(false, -1, {"Cam", "era\""})},
        // The byte is kept (as U+DCFF), to be written back as it was.
        {"bytes that are not UTF-8, lone LF line ends", "#FALSE#\n-1\n\"Cam \xff\"\n",
         Make(false, -1, {QStringLiteral("Cam ") + QChar(0xDCFF)})},
    };
    for (const Case& c : cases) {
        const SettingsFile::ReadResult r = SettingsFile::Parse(c.bytes);
        // Holds for the empty text as well: a file with nothing in it is repaired to the defaults,
        // while Missing is kept for a path without a file.
        EXPECT_EQ(r.status, SettingsFile::Status::Repaired) << c.what;
        EXPECT_EQ(r.settings.ConfigPin, c.expected.ConfigPin) << c.what;
        EXPECT_EQ(r.settings.CurrentCamera, c.expected.CurrentCamera) << c.what;
        EXPECT_EQ(r.settings.Names, c.expected.Names) << c.what;
    }
}

class SettingsFileDisk : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test works with paths in a
    // folder that was never made.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& name = QStringLiteral("Settings.txt")) const {
        return dir_.filePath(name);
    }
    QTemporaryDir dir_;
};

TEST_F(SettingsFileDisk, MissingFileOrDirectoryReadsAsMissing) {
    EXPECT_EQ(SettingsFile::Read(Path()).status, SettingsFile::Status::Missing);
    // A folder under the file's name reads as Missing too, not as Unreadable.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Settings.txt")));
    EXPECT_EQ(SettingsFile::Read(Path()).status, SettingsFile::Status::Missing);
}

TEST_F(SettingsFileDisk, WriteReplacesTheWholeFileAndLeavesNoTemporaryFile) {
    {
        // The old content is far longer than the 16 bytes written next, so a save that wrote over
        // the start without cutting the rest would show. The block closes the file before it is
        // replaced.
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'x'));
    }
    QString error;
    ASSERT_TRUE(SettingsFile::Write(Make(true, 0, {"A"}), error, Path())) << error.toStdString();
    EXPECT_EQ(ReadAll(Path()), QByteArray("#TRUE#\r\n0\r\n\"A\"\r\n"));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"Settings.txt"});
    const SettingsFile::ReadResult back = SettingsFile::Read(Path());
    EXPECT_EQ(back.status, SettingsFile::Status::Read);
    EXPECT_EQ(back.settings, Make(true, 0, {"A"}));
}

TEST_F(SettingsFileDisk, AFileThatCannotBeReplacedIsReported) {
    // A folder in the file's place cannot be replaced by a file.
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Settings.txt/keep")));
    QString error;
    EXPECT_FALSE(SettingsFile::Write(Make(true, 0, {"New"}), error, Path()));
    EXPECT_FALSE(error.isEmpty());
    // The inner folder must survive: a failed save may neither empty nor move away what stands at
    // the path.
    EXPECT_TRUE(QDir(Path() + QStringLiteral("/keep")).exists());
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{});
}

TEST_F(SettingsFileDisk, UnwritableFolderKeepsTheOldFile) {
    const QByteArray old = "#FALSE#\r\n-1\r\n\"Old\"\r\n";
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    // The file may be written, the folder may not: no temporary file can be made beside it.
    ASSERT_EQ(::chmod(Path().toLocal8Bit().constData(), 0666), 0);
    // 0555 still lets other users reach the file but not add one beside it, and the file itself is
    // 0666, so a refusal can only come from the folder.
    ASSERT_EQ(::chmod(dir_.path().toLocal8Bit().constData(), 0555), 0);
    const std::string failure = child_process::Run([this]() -> std::string {
        // Root writes into read-only folders: the save is tried as "nobody" then.
        if (::geteuid() == 0 && !child_process::DropToNobody()) return "could not become nobody";
        QString error;
        // Write must not fall back to writing over the old file in place, which the permissions
        // would allow but which could leave it half written.
        if (SettingsFile::Write(Make(true, 0, {"New"}), error, Path())) return "saved";
        if (error.toStdString() != std::strerror(EACCES))
            return "unexpected reason: " + error.toStdString();
        return {};
    });
    ::chmod(dir_.path().toLocal8Bit().constData(), 0700);
    // Checked once the folder is writable again, so the fixture can remove it whatever the
    // outcome.
    EXPECT_EQ(failure, "");
    EXPECT_EQ(ReadAll(Path()), old);
    // Hidden entries are listed too, so a temporary file with a leading dot would be noticed.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Settings.txt"});
}

TEST_F(SettingsFileDisk, RemoveIgnoresAMissingFile) {
    // Nothing is there yet, so this call only has to return quietly; the second one has a file to
    // delete.
    SettingsFile::Remove(Path());
    QString error;
    ASSERT_TRUE(SettingsFile::Write(Make(false, -1, {}), error, Path()));
    SettingsFile::Remove(Path());
    EXPECT_FALSE(QFile::exists(Path()));
}

}  // namespace

namespace {

// The cases every writer passes, for the camera list writer.
class SettingsFileSaveCases : public SettingsFileDisk {
  protected:
    std::string Dir() const { return dir_.path().toStdString(); }
    // Adapts Write to the shape the shared cases call: they pass the path first and the reason
    // second, Write takes them the other way round. Index 1 is valid for two names, so the saved
    // file is well-formed.
    save_cases::Saver saver_ = [](const QString& path, QString& reason) {
        return SettingsFile::Write(Make(true, 1, {"Cam A", "Cam B"}), reason, path);
    };
};

TEST_F(SettingsFileSaveCases, LinksAreFollowed) {
    EXPECT_EQ(save_cases::LinksAreFollowed(Dir(), saver_), "");
}

TEST_F(SettingsFileSaveCases, NonRegularTargetsAreRefused) {
    EXPECT_EQ(save_cases::NonRegularTargetsAreRefused(Dir(), saver_), "");
}

TEST_F(SettingsFileSaveCases, ReadOnlyFileIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    EXPECT_EQ(save_cases::ReadOnlyFileIsRefused(Dir(), saver_), "");
}

TEST_F(SettingsFileSaveCases, KillAtAnyPointLeavesAWholeFile) {
    // The case relies on temporary files without a name, which vanish with the killed process; a
    // named one would stay behind.
    if (!save_cases::HasUnnamedFiles(Dir())) GTEST_SKIP() << "no unnamed files here";
    EXPECT_EQ(save_cases::KillAtAnyPointLeavesAWholeFile(Dir(), saver_), "");
}

TEST_F(SettingsFileSaveCases, FullFileSystemKeepsTheOldFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    EXPECT_EQ(save_cases::FullFileSystemKeepsTheOldFile(Dir(), saver_), "");
}

// Every name of a file far beyond any earlier size limit is read, the last one whole.
TEST_F(SettingsFileDisk, ALongFileIsReadWhole) {
    QStringList names;
    for (int i = 0; i < 150000; ++i)
        names.push_back(QStringLiteral("USB Video Device %1, rear port").arg(i, 6, 10, QChar('0')));
    QString error;
    ASSERT_TRUE(SettingsFile::Write(Make(false, 7, names), error, Path()));
    // Each name has 34 characters and takes 38 bytes with its quotes and line end, so 150000 of
    // them make 5700000 bytes, above the 5242880 asked for here. Shorter names or fewer of them
    // could drop below that.
    ASSERT_GT(QFileInfo(Path()).size(), 5 * 1024 * 1024);
    const SettingsFile::ReadResult back = SettingsFile::Read(Path());
    EXPECT_EQ(back.status, SettingsFile::Status::Read);
    EXPECT_EQ(back.settings.CurrentCamera, 7);
    // Fatal, because back() on an empty list below would be undefined.
    ASSERT_EQ(back.settings.Names.size(), names.size());
    EXPECT_EQ(back.settings.Names.back(), names.back());
    EXPECT_EQ(back.settings.Names, names);
}

// A file that is there but cannot be read gives no names at all and the reason, never
// a part of the list.
TEST_F(SettingsFileDisk, AFileThatCannotBeReadIsReportedAsSuch) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    ::chmod(dir_.path().toLocal8Bit().constData(), 0777);
    QString error;
    ASSERT_TRUE(SettingsFile::Write(Make(true, 0, {"A", "B"}), error, Path()));
    // Only the owner may read the file now, while the folder at 0777 can still be entered, so
    // EACCES comes from opening the file and not from reaching it.
    ASSERT_EQ(::chmod(Path().toLocal8Bit().constData(), 0600), 0);
    const std::string failure = child_process::Run([this]() -> std::string {
        if (!child_process::DropToNobody()) return "could not become nobody";
        const SettingsFile::ReadResult r = SettingsFile::Read(Path());
        if (r.status != SettingsFile::Status::Unreadable) return "not reported as unreadable";
        if (r.reason.toStdString() != std::strerror(EACCES))
            return "unexpected reason: " + r.reason.toStdString();
        if (!r.settings.Names.isEmpty()) return "names were given";
        return {};
    });
    EXPECT_EQ(failure, "");
}

}  // namespace
