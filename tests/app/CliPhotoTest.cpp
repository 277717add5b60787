// quensel --snap as a time-lapse and photo tool, run as a command with no display: PNG
// files, time fields in the name, --every with --count and signals, --user-data.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>

#include "../imaging/JpegFile.h"
#include "support/SettingsText.h"

namespace {

// The program with no display and an empty memory of cameras, started in `dir`.
class Program {
  public:
    Program(const QStringList& args, const QString& dir, const QStringList& extraEnv = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        for (const QString& entry : extraEnv)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(dir);
        process_.start(QStringLiteral(QUENSEL_BINARY), args);
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Waits up to `ms` for the end; the exit code, or -1 when it did not end normally.
    int Finish(int ms = 60000) {
        if (!process_.waitForFinished(ms)) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    QString Errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }
    qint64 Pid() const { return process_.processId(); }

    // Whether the process blocks `signal` now (read from /proc): a series takes its
    // signals once it blocks them, before that they would end it.
    bool Blocks(int signal) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(Pid()));
        if (!status.open(QIODevice::ReadOnly)) return false;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("SigBlk:")) continue;
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask >> (signal - 1)) & 1;
        }
        return false;
    }

  private:
    QTemporaryDir config_;
    QProcess process_;
};

// Waits up to `ms` for `condition`, looking every 20 ms.
template <typename Condition>
bool WaitFor(Condition condition, int ms) {
    for (int waited = 0; !condition(); waited += 20) {
        if (waited >= ms) return false;
        QThread::msleep(20);
    }
    return true;
}

QStringList Pictures(const QString& dir, const QString& filter) {
    QStringList names = QDir(dir).entryList({filter}, QDir::Files);
    names.sort();
    return names;
}

// The test camera's colour bars: yellow (second bar) and red (sixth) at the top, a white
// patch under the yellow bar at the bottom.
void ExpectColourBars(const QImage& image) {
    ASSERT_FALSE(image.isNull());
    const int w = image.width();
    const int h = image.height();
    const QColor yellow = image.pixelColor(w * 3 / 14, h / 10);
    const QColor red = image.pixelColor(w * 11 / 14, h / 10);
    const QColor bottom = image.pixelColor(w * 3 / 14, h * 19 / 20);
    EXPECT_GT(yellow.red(), 150);
    EXPECT_GT(yellow.green(), 150);
    EXPECT_LT(yellow.blue(), 90);
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 90);
    EXPECT_GT(bottom.blue(), 200);
}

// A .png name gets a PNG, lossless: the same frame as a JPEG of quality 100 differs from
// it only by the JPEG's loss, and two PNGs of the still picture are equal pixel for pixel.
TEST(SnapPngTest, APngNameGetsALosslessPngOfTheFrame) {
    QTemporaryDir dir;
    const QString camera = QStringLiteral("--test-camera=format=bgrx,size=320x240");
    for (const char* name : {"a.png", "b.PNG"}) {
        Program run({camera, "--snap", name, "--skip", "1"}, dir.path());
        ASSERT_EQ(run.Finish(), 0) << run.Errors().toStdString();
    }
    QFile file(dir.filePath("a.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(8).startsWith("\x89PNG\r\n\x1a\n"));
    const QImage a(dir.filePath("a.png"), "PNG");
    const QImage b(dir.filePath("b.PNG"), "PNG");
    ASSERT_EQ(a.size(), QSize(320, 240));
    ExpectColourBars(a);
    EXPECT_EQ(a.convertToFormat(QImage::Format_RGB32), b.convertToFormat(QImage::Format_RGB32));

    Program jpeg({camera, "--snap", "c.jpg", "--skip", "1", "--quality", "100"}, dir.path());
    ASSERT_EQ(jpeg.Finish(), 0) << jpeg.Errors().toStdString();
    const JpegFile c = JpegFile::Read(dir.filePath("c.jpg"));
    ASSERT_TRUE(c.valid);
    // On average within the JPEG's loss (its colour, halved in resolution, blurs the bars'
    // edges): the same frame, the same way up.
    long long sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = c.image.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    EXPECT_LT(static_cast<double>(sum) / (3.0 * a.width() * a.height()), 3.0);
    // No temporary file stays behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"a.png", "b.PNG", "c.jpg"}));
}

TEST(SnapNameTest, TimeFieldsAreFilledWithThePicturesTime) {
    QTemporaryDir dir;
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    Program run({"--test-camera=size=160x120", "--snap", "shot-%Y%m%d-%H%M%S%%.jpg", "--skip", "0"},
                dir.path());
    ASSERT_EQ(run.Finish(), 0) << run.Errors().toStdString();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const QStringList files = Pictures(dir.path(), "shot-*");
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const QRegularExpressionMatch match =
        QRegularExpression("^shot-(\\d{8}-\\d{6})%\\.jpg$").match(files.front());
    ASSERT_TRUE(match.hasMatch()) << files.front().toStdString();
    const QDateTime named = QDateTime::fromString(match.captured(1), "yyyyMMdd-HHmmss");
    EXPECT_GE(named, before.addMSecs(-before.time().msec()));
    EXPECT_LE(named, after);
}

// `--every 1 --count 3`: three pictures named by consecutive seconds, none taken before
// its second began.
TEST(SnapSeriesTest, EveryOneCountThreeGivesThreePicturesOnConsecutiveSeconds) {
    QTemporaryDir dir;
    Program run({"--test-camera=size=160x120", "--snap", "s-%H%M%S.jpg", "--every", "1", "--count",
                 "3", "--skip", "0"},
                dir.path());
    ASSERT_EQ(run.Finish(20000), 0) << run.Errors().toStdString();
    const QStringList files = Pictures(dir.path(), "s-*.jpg");
    ASSERT_EQ(files.size(), 3) << files.join(' ').toStdString();
    QList<QTime> times;
    for (const QString& name : files) {
        const QTime named = QTime::fromString(name.mid(2, 6), "HHmmss");
        ASSERT_TRUE(named.isValid()) << name.toStdString();
        times.push_back(named);
        // Its file was written within that second or later, never before it.
        const QDateTime written = QFileInfo(dir.filePath(name)).lastModified();
        EXPECT_GE(written.time().msecsSinceStartOfDay() + (written.time() < named ? 86400000 : 0),
                  named.msecsSinceStartOfDay())
            << name.toStdString();
        EXPECT_TRUE(JpegFile::Read(dir.filePath(name)).valid) << name.toStdString();
    }
    for (int i = 1; i < 3; ++i) EXPECT_EQ((times[i - 1].secsTo(times[i]) + 86400) % 86400, 1);
}

// SIGUSR1 takes a picture at once in a series whose next time is far off; SIGTERM right
// after it ends the series once that picture's file is complete.
TEST(SnapSeriesTest, Sigusr1TakesOneAtOnceAndSigtermEndsAfterItsFile) {
    QTemporaryDir dir;
    for (const char* every : {"5", "3600"}) {  // camera kept running, and stopped between
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        Program run({"--test-camera=size=160x120", "--snap", "u-%H%M%S.jpg", "--every", every,
                     "--skip", "0"},
                    dir.path());
        ASSERT_TRUE(WaitFor([&] { return run.Blocks(SIGUSR1); }, 20000)) << every;
        // With the camera kept running, a picture is due every 5 s anyway: the signal is
        // sent once the second of one has passed (so the next is named otherwise), so
        // that only the signal can explain a new one within the next 3 s.
        const bool running = QByteArray(every) == "5";
        if (running) {
            ASSERT_TRUE(WaitFor([&] { return Pictures(dir.path(), "u-*").size() == 1; }, 20000));
            const QString second = Pictures(dir.path(), "u-*").front().mid(2, 6);
            ASSERT_TRUE(
                WaitFor([&] { return QTime::currentTime().toString("HHmmss") != second; }, 2000));
        }
        const int before = static_cast<int>(Pictures(dir.path(), "u-*").size());
        ::kill(static_cast<pid_t>(run.Pid()), SIGUSR1);
        ASSERT_TRUE(WaitFor([&] { return Pictures(dir.path(), "u-*").size() > before; },
                            running ? 3000 : 10000))
            << every;
        ::kill(static_cast<pid_t>(run.Pid()), SIGUSR1);
        ::kill(static_cast<pid_t>(run.Pid()), SIGTERM);
        EXPECT_EQ(run.Finish(20000), 0) << run.Errors().toStdString();
        const QStringList files = Pictures(dir.path(), "u-*");
        ASSERT_GE(files.size(), before + 1);
        for (const QString& name : files)
            EXPECT_TRUE(JpegFile::Read(dir.filePath(name)).valid) << name.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), files);
    }
}

// Started with --user-data, --snap takes the camera that the desktop entry's window ran
// last (its Settings.txt in the user's data folder), not the current directory's.
TEST(SnapUserDataTest, UserDataTakesTheCameraOfTheDataFoldersList) {
    QTemporaryDir home;
    QTemporaryDir dir;
    const QString data = home.filePath("data/" QUENSEL_APP_ID);
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(testsupport::WriteSettingsText("#FALSE#\r\n1\r\n\"A\"\r\n\"B\"\r\n", data));
    const QStringList env{"HOME=" + home.path(), "XDG_DATA_HOME=" + home.filePath("data")};
    const QStringList cameras{"--test-camera=name=A,size=320x240",
                              "--test-camera=name=B,size=160x120"};
    Program withData(cameras + QStringList{"--snap", "x.jpg", "--skip", "0", "--user-data"},
                     dir.path(), env);
    ASSERT_EQ(withData.Finish(), 0) << withData.Errors().toStdString();
    EXPECT_EQ(JpegFile::Read(dir.filePath("x.jpg")).image.size(), QSize(160, 120));
    Program without(cameras + QStringList{"--snap", "y.jpg", "--skip", "0"}, dir.path(), env);
    ASSERT_EQ(without.Finish(), 0) << without.Errors().toStdString();
    EXPECT_EQ(JpegFile::Read(dir.filePath("y.jpg")).image.size(), QSize(320, 240));
    // --list-cameras takes it too.
    Program list(cameras + QStringList{"--list-cameras", "--user-data"}, dir.path(), env);
    EXPECT_EQ(list.Finish(), 0) << list.Errors().toStdString();
}

}  // namespace
