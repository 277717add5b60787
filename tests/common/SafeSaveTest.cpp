#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "../support/ChildProcess.h"
#include "common/SafeSave.h"

namespace {

using child_process::Entries;
using child_process::ReadFile;
using child_process::WriteFile;
using Names = std::set<std::string>;

class SafeSaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ::chmod(Dir().c_str(), 0777);
    }
    std::string Dir() const { return dir_.path().toStdString(); }
    std::string Path(const std::string& name) const { return Dir() + "/" + name; }
    QString QPath(const std::string& name) const { return QString::fromStdString(Path(name)); }
    mode_t Mode(const std::string& name) const {
        struct stat st {};
        return ::lstat(Path(name).c_str(), &st) == 0 ? st.st_mode : 0;
    }

    QTemporaryDir dir_;
};

mode_t CurrentUmask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

TEST_F(SafeSaveTest, NewFileHasTheContentAndTheUsualPermissions) {
    QString reason;
    ASSERT_TRUE(SafeSave::Save(QPath("new.txt"), "hello\n", &reason)) << reason.toStdString();
    EXPECT_EQ(ReadFile(Path("new.txt")), QByteArray("hello\n"));
    EXPECT_EQ(Mode("new.txt") & 07777, 0666 & ~CurrentUmask());
    EXPECT_EQ(Entries(Dir()), Names{"new.txt"});
}

TEST_F(SafeSaveTest, ReplacedFileKeepsItsPermissionBits) {
    ASSERT_TRUE(WriteFile(Path("f"), QByteArray(100000, 'o')));
    ASSERT_EQ(::chmod(Path("f").c_str(), 0640), 0);
    SafeSave save(QPath("f"));
    ASSERT_TRUE(save.Open()) << save.ErrorString().toStdString();
    ASSERT_TRUE(save.Write("new ") && save.Write("content"));
    // Nothing changes under the final name before the commit.
    EXPECT_EQ(ReadFile(Path("f")), QByteArray(100000, 'o'));
    ASSERT_TRUE(save.Commit()) << save.ErrorString().toStdString();
    EXPECT_EQ(ReadFile(Path("f")), QByteArray("new content"));
    EXPECT_EQ(Mode("f") & 07777, 0640u);
    EXPECT_EQ(Entries(Dir()), Names{"f"});
}

TEST_F(SafeSaveTest, ADiscardedSaveLeavesTheOldFileAndNothingElse) {
    ASSERT_TRUE(WriteFile(Path("f"), "old"));
    {
        SafeSave save(QPath("f"));
        ASSERT_TRUE(save.Open());
        ASSERT_TRUE(save.Write("half of the new"));
    }  // dropped without a commit
    EXPECT_EQ(ReadFile(Path("f")), QByteArray("old"));
    EXPECT_EQ(Entries(Dir()), Names{"f"});
}

// The link stays a link and the file it points to takes the content, through
// relative and absolute links and chains of them.
TEST_F(SafeSaveTest, SymbolicLinksAreFollowedAndStayLinks) {
    ASSERT_EQ(::mkdir(Path("real").c_str(), 0777), 0);
    ASSERT_TRUE(WriteFile(Path("real/target"), "old"));
    ASSERT_EQ(::chmod(Path("real/target").c_str(), 0604), 0);
    ASSERT_EQ(::symlink("real/target", Path("relative").c_str()), 0);
    ASSERT_EQ(::symlink(Path("relative").c_str(), Path("absolute").c_str()), 0);

    for (const char* name : {"relative", "absolute"}) {
        SafeSave save(QPath(name));
        ASSERT_TRUE(save.Open() && save.Write(name) && save.Commit())
            << name << ": " << save.ErrorString().toStdString();
        EXPECT_EQ(save.Target(), QPath("real/target")) << name;
        EXPECT_TRUE(S_ISLNK(Mode("relative"))) << name;
        EXPECT_TRUE(S_ISLNK(Mode("absolute"))) << name;
        EXPECT_EQ(ReadFile(Path("real/target")), QByteArray(name));
        EXPECT_EQ(Mode("real/target") & 07777, 0604u);
    }
    EXPECT_EQ(Entries(Dir()), (Names{"real", "relative", "absolute"}));
    EXPECT_EQ(Entries(Path("real")), Names{"target"});
}

TEST_F(SafeSaveTest, ADanglingLinkCreatesTheFileItNames) {
    ASSERT_EQ(::symlink("later", Path("link").c_str()), 0);
    ASSERT_TRUE(SafeSave::Save(QPath("link"), "made"));
    EXPECT_TRUE(S_ISLNK(Mode("link")));
    EXPECT_EQ(ReadFile(Path("later")), QByteArray("made"));
}

TEST_F(SafeSaveTest, ALinkLoopIsRefused) {
    ASSERT_EQ(::symlink("b", Path("a").c_str()), 0);
    ASSERT_EQ(::symlink("a", Path("b").c_str()), 0);
    QString reason;
    EXPECT_FALSE(SafeSave::Save(QPath("a"), "x", &reason));
    EXPECT_EQ(reason.toStdString(), std::strerror(ELOOP));
    EXPECT_EQ(Entries(Dir()), (Names{"a", "b"}));
}

// Whatever is not a regular file is never replaced, named directly or through a link.
TEST_F(SafeSaveTest, NonRegularTargetsAreRefusedAndKept) {
    ASSERT_EQ(::mkdir(Path("folder").c_str(), 0777), 0);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Path("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(sock);
    // A device node of our own where we may make one, else the system's.
    if (::mknod(Path("device").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        ASSERT_EQ(::symlink("/dev/null", Path("device").c_str()), 0);
    }
    ASSERT_EQ(::symlink("fifo", Path("link-to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", Path("link-to-dev-null").c_str()), 0);

    struct Case {
        const char* name;
        mode_t type;
    };
    const Case cases[] = {{"folder", S_IFDIR},       {"fifo", S_IFIFO},
                          {"socket", S_IFSOCK},      {"device", S_IFCHR},
                          {"link-to-fifo", S_IFIFO}, {"link-to-dev-null", S_IFCHR}};
    const Names before = Entries(Dir());
    for (const Case& c : cases) {
        QString reason;
        EXPECT_FALSE(SafeSave::Save(QPath(c.name), "replaced", &reason)) << c.name;
        EXPECT_FALSE(reason.isEmpty()) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(Path(c.name).c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.name;
    }
    EXPECT_EQ(Entries(Dir()), before);
    EXPECT_TRUE(Entries(Path("folder")).empty());
}

// What stands under the final name is checked again at Commit, as it stands there: a
// symbolic link put in the file's place since Open is refused, even one that leads to a
// regular file (whose permissions and owner would otherwise be taken for the new file),
// and the link and what it leads to stay as they were.
TEST_F(SafeSaveTest, ALinkPutInTheFilesPlaceAfterOpenIsRefusedAtCommit) {
    WriteFile(Path("photo.jpg"), "old");
    WriteFile(Path("elsewhere"), "someone else's");
    ASSERT_EQ(::chmod(Path("elsewhere").c_str(), 0604), 0);
    SafeSave save(QPath("photo.jpg"));
    ASSERT_TRUE(save.Open());
    ASSERT_TRUE(save.Write("new"));
    ASSERT_EQ(::unlink(Path("photo.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("elsewhere", Path("photo.jpg").c_str()), 0);
    EXPECT_FALSE(save.Commit());
    EXPECT_EQ(save.Reason(), "Not a regular file");
    EXPECT_EQ(Mode("photo.jpg") & S_IFMT, static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(ReadFile(Path("elsewhere")), "someone else's");
    EXPECT_EQ(Entries(Dir()), (Names{"elsewhere", "photo.jpg"}));
}

// A numbered save takes the first name nothing holds (a file, a folder, a dangling
// link), leaves what holds the others as it was, and leaves nothing else behind.
TEST_F(SafeSaveTest, NumberedSaveTakesTheFirstFreeNameAndKeepsTheOthers) {
    struct Case {
        const char* name;
        std::function<void()> taken;  // what holds names before the save
        std::string expected;
        Names entries;  // afterwards
        Names kept;     // files that must still read "old"
    };
    const Case cases[] = {
        {"nothing there", [] {}, "Photo.jpg", {"Photo.jpg"}, {}},
        {"the name taken",
         [&] { WriteFile(Path("Photo.jpg"), "old"); },
         "Photo (2).jpg",
         {"Photo.jpg", "Photo (2).jpg"},
         {"Photo.jpg"}},
        {"a dangling link, a folder and a file",
         [&] {
             ASSERT_EQ(::symlink("nowhere", Path("Photo.jpg").c_str()), 0);
             ASSERT_EQ(::mkdir(Path("Photo (2).jpg").c_str(), 0755), 0);
             WriteFile(Path("Photo (3).jpg"), "old");
         },
         "Photo (4).jpg",
         {"Photo.jpg", "Photo (2).jpg", "Photo (3).jpg", "Photo (4).jpg"},
         {"Photo (3).jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        dir_.swap(dir);
        c.taken();
        QString path, reason;
        ASSERT_TRUE(SafeSave::SaveNumbered(dir_.path(), "Photo", ".jpg", "new", path, &reason))
            << reason.toStdString();
        EXPECT_EQ(path, QPath(c.expected));
        EXPECT_EQ(ReadFile(Path(c.expected)), QByteArray("new"));
        EXPECT_EQ(Entries(Dir()), c.entries);
        for (const std::string& kept : c.kept) EXPECT_EQ(ReadFile(Path(kept)), "old") << kept;
    }
}

// A file that takes the name while a save that keeps existing files writes is kept: the
// save fails with EEXIST and leaves no temporary file.
TEST_F(SafeSaveTest, AKeepingSaveNeverReplacesAFileMadeMeanwhile) {
    SafeSave save(QPath("photo.jpg"), SafeSave::Existing::Keep);
    ASSERT_TRUE(save.Open()) << save.ErrorString().toStdString();
    ASSERT_TRUE(save.Write("mine"));
    ASSERT_TRUE(WriteFile(Path("photo.jpg"), "theirs"));
    EXPECT_FALSE(save.Commit());
    EXPECT_EQ(save.Error(), EEXIST);
    EXPECT_EQ(ReadFile(Path("photo.jpg")), "theirs");
    EXPECT_EQ(Entries(Dir()), Names{"photo.jpg"});

    SafeSave again(QPath("photo.jpg"), SafeSave::Existing::Keep);
    EXPECT_FALSE(again.Open());
    EXPECT_EQ(again.Error(), EEXIST);
}

TEST_F(SafeSaveTest, ANumberedSaveThatCannotWriteNamesTheFileAndTheReason) {
    QString path, reason;
    EXPECT_FALSE(
        SafeSave::SaveNumbered(QPath("missing-folder"), "Photo", ".jpg", "x", path, &reason));
    EXPECT_EQ(path, QPath("missing-folder/Photo.jpg"));
    EXPECT_EQ(reason.toStdString(), std::strerror(ENOENT));
}

TEST_F(SafeSaveTest, ErrorsNameTheFileAndGiveTheSystemsReason) {
    SafeSave save(QPath("missing-folder/f"));
    EXPECT_FALSE(save.Open());
    EXPECT_EQ(save.Reason().toStdString(), std::strerror(ENOENT));
    EXPECT_EQ(save.ErrorString(), QPath("missing-folder/f") + ": " + save.Reason());
    EXPECT_FALSE(save.Write("x"));
    EXPECT_FALSE(save.Commit());
}

// A file this user may not write is refused even though the folder would let it be
// replaced; a file it may write in the same folder is saved.
TEST_F(SafeSaveTest, ReadOnlyFileIsRefusedForAnUnprivilegedUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    ASSERT_TRUE(WriteFile(Path("locked"), "old"));
    ASSERT_EQ(::chown(Path("locked").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(Path("locked").c_str(), 0444), 0);
    ASSERT_TRUE(WriteFile(Path("open"), "old"));
    ASSERT_EQ(::chown(Path("open").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(Path("open").c_str(), 0640), 0);

    const std::string failure = child_process::Run([&]() -> std::string {
        if (!child_process::DropToNobody()) return "could not become nobody";
        QString reason;
        if (SafeSave::Save(QPath("locked"), "new", &reason)) return "read-only file replaced";
        if (reason.toStdString() != std::strerror(EACCES))
            return "unexpected reason: " + reason.toStdString();
        if (!SafeSave::Save(QPath("open"), "new", &reason))
            return "writable file refused: " + reason.toStdString();
        return {};
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(ReadFile(Path("locked")), QByteArray("old"));
    EXPECT_EQ(Mode("locked") & 07777, 0444u);
    EXPECT_EQ(ReadFile(Path("open")), QByteArray("new"));
    struct stat st {};
    ASSERT_EQ(::stat(Path("open").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(Entries(Dir()), (Names{"locked", "open"}));
}

// On a full file system the save fails with the system's reason, the old file keeps
// every byte and no temporary file is left.
TEST_F(SafeSaveTest, FullFileSystemKeepsTheOldFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    const std::string dir = Dir();
    const std::string failure = child_process::Run([&]() -> std::string {
        if (std::string error = child_process::MountSmallTmpfs(dir, 256 * 1024); !error.empty())
            return error;
        const QByteArray old(50000, 'o');
        if (!WriteFile(dir + "/f", old)) return "old file not written";
        if (!child_process::FillFileSystem(dir)) return "could not fill";
        SafeSave save(QString::fromStdString(dir + "/f"));
        if (!save.Open()) return "open failed: " + save.ErrorString().toStdString();
        const bool wrote = save.Write(QByteArray(100000, 'n'));
        if (wrote && save.Commit()) return "saved on a full file system";
        if (save.Reason().toStdString() != std::strerror(ENOSPC))
            return "unexpected reason: " + save.Reason().toStdString();
        if (!save.ErrorString().contains(QString::fromStdString(dir + "/f")))
            return "message does not name the file: " + save.ErrorString().toStdString();
        if (ReadFile(dir + "/f") != old) return "old file changed";
        if (Entries(dir) != Names{"f", "filler"}) return "something was left behind";
        return {};
    });
    EXPECT_EQ(failure, "");
}

// A process killed at any point of its saves leaves the file whole (the old or the new
// content) and no temporary file. The test takes in every process a save leaves
// behind, and waits for all of them before it looks.
TEST_F(SafeSaveTest, KillAtAnyPointLeavesAWholeFileAndNoTemporaryFile) {
    {
        SafeSave probe(QPath("probe"));
        ASSERT_TRUE(probe.Open());
        if (!probe.UsedUnnamedTemporary())
            GTEST_SKIP() << "this file system has no unnamed files; a kill leaves a named one";
    }
    const std::string path = Path("f");
    QByteArray contents[3];
    for (int i = 0; i < 3; ++i)
        contents[i] = QByteArray(300000 + i * 1000, static_cast<char>('a' + i));
    ASSERT_TRUE(WriteFile(path, contents[0]));
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayUs(0, 30000);
    int kills = 0;
    for (int round = 0; round < 50; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 1;; ++i) SafeSave::Save(QString::fromStdString(path), contents[i % 3]);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++kills;
        // Whatever the saver left running finishes and is taken in here.
        while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
        }
        const QByteArray now = ReadFile(path);
        EXPECT_TRUE(now == contents[0] || now == contents[1] || now == contents[2])
            << "round " << round << ": " << now.size() << " bytes";
        EXPECT_EQ(Entries(Dir()), Names{"f"}) << "round " << round;
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(kills, 50);
}

}  // namespace
