// The safe save's syncs, seen as they happen: this test program defines fsync and write
// itself, so the safe save linked into it calls these, which note what they were asked
// and then call the C library's own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "../support/ChildProcess.h"
#include "common/SafeSave.h"

namespace {

// One fsync: the file it synced and whether that file was already under the watched name.
struct Sync {
    dev_t device;
    ino_t inode;
    bool regular;
    bool alreadyNamed;
};

struct Interposed {
    std::mutex mutex;
    std::vector<Sync> syncs;
    std::string watchedName;  // the final name of the save under test
    int silentFd = -1;        // a descriptor whose writes write nothing
};

Interposed& State() {
    static Interposed state;
    return state;
}

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        Interposed& state = State();
        std::lock_guard lock(state.mutex);
        struct stat named {};
        const bool alreadyNamed = !state.watchedName.empty() &&
                                  ::stat(state.watchedName.c_str(), &named) == 0 &&
                                  named.st_dev == st.st_dev && named.st_ino == st.st_ino;
        state.syncs.push_back({st.st_dev, st.st_ino, S_ISREG(st.st_mode), alreadyNamed});
    }
    static const auto real = Real<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    if (fd == State().silentFd && size > 0) return 0;
    static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, data, size);
}

namespace {

// The new file is synced before it is put under its name, and its folder after, whether
// the name is new or replaces a file.
TEST(SafeSaveSyncTest, TheFileIsSyncedBeforeItIsNamedAndTheFolderAfter) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/shot.jpg";
    struct stat folder {};
    ASSERT_EQ(::stat(dir.path().toLocal8Bit().constData(), &folder), 0);
    for (const char* what : {"a new file", "a file replaced"}) {
        SCOPED_TRACE(what);
        {
            std::lock_guard lock(State().mutex);
            State().syncs.clear();
            State().watchedName = path;
        }
        ASSERT_TRUE(SafeSave::Save(QString::fromStdString(path), "picture"));
        struct stat saved {};
        ASSERT_EQ(::stat(path.c_str(), &saved), 0);
        std::lock_guard lock(State().mutex);
        const std::vector<Sync>& syncs = State().syncs;
        size_t file = syncs.size();
        size_t folderAt = syncs.size();
        for (size_t i = 0; i < syncs.size(); ++i) {
            if (syncs[i].regular && syncs[i].device == saved.st_dev &&
                syncs[i].inode == saved.st_ino && file == syncs.size())
                file = i;
            if (!syncs[i].regular && syncs[i].device == folder.st_dev &&
                syncs[i].inode == folder.st_ino)
                folderAt = i;
        }
        ASSERT_LT(file, syncs.size()) << "the saved file was never synced";
        EXPECT_FALSE(syncs[file].alreadyNamed) << "synced only once under its name";
        ASSERT_LT(folderAt, syncs.size()) << "the folder was never synced";
        EXPECT_GT(folderAt, file);
        State().watchedName.clear();
    }
    EXPECT_EQ(child_process::ReadFile(path), "picture");
}

// A descriptor that takes no bytes ends the write loop with an error, not for ever.
TEST(SafeSaveSyncTest, AWriteThatWritesNothingEndsTheLoop) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    State().silentFd = fds[1];
    int error = 0;
    EXPECT_FALSE(SafeSave::WriteAll(fds[1], "picture", error));
    EXPECT_EQ(error, EIO);
    State().silentFd = -1;
    EXPECT_TRUE(SafeSave::WriteAll(fds[1], "picture", error));
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
