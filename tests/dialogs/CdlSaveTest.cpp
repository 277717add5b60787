/*
 * Checks what CdlSave hands to the save dialog and what it makes of the reply, with no file dialog
 * opened. Each test sets properties, installs a runner through SetDialogRunner and calls ShowSave;
 * the runner receives the filled OpenFileNameA record and returns a path to confirm or nothing to
 * cancel. ShowSave then gives false when the path was taken and true when it was not, and the
 * tests compare the record and the properties with the expected values. An Answer's runner points
 * back at that Answer, so it has to outlive the ShowSave calls that use it.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "LocaleScope.h"
#include "common/RaisedError.h"
#include "dialogs/CdlSave.h"

namespace {

// Builds the unused tail of a file name buffer for expected values; QString comparison counts
// embedded NULs, so the number has to be exact.
QString Nuls(qsizetype n) {
    return QString(n, QChar(u'\0'));
}

// A stand-in for the dialog: keeps the record it was shown and answers with `answer`
// (a path, or nothing for a cancel).
struct Answer {
    // Read when the runner is called, so it may be filled in after Runner(); left empty it means
    // cancel.
    std::optional<QString> answer;
    std::optional<OpenFileNameA> seen;
    int calls = 0;

    CdlSave::DialogRunner Runner() {
        return [this](const OpenFileNameA& record) {
            ++calls;
            seen = record;
            return answer;
        };
    }
};

// The user confirms the name the dialog proposed, in the directory it started in.
CdlSave::DialogRunner ConfirmProposed(const QString& extension) {
    return [extension](const OpenFileNameA& record) -> std::optional<QString> {
        const QByteArray dir = record.lpstrInitialDir;
        // The name ends at the first NUL of the padded buffer, so it has to be shorter than the
        // buffer. Reading the bytes as UTF-8 suits both test locales, since the C locale yields
        // plain ASCII here.
        const QByteArray name = record.lpstrFile.left(record.lpstrFile.indexOf('\0'));
        return QString::fromUtf8(dir) + QStringLiteral("/") + QString::fromUtf8(name) + extension;
    };
}

TEST(CdlSave, FreshObjectOffersAllFilesNoNameAndA256CharacterBuffer) {
    CdlSave dialog;
    EXPECT_TRUE(dialog.DefaultExt.isNull());
    EXPECT_TRUE(dialog.DialogTitle.isNull());
    EXPECT_TRUE(dialog.FileName.isNull());
    EXPECT_TRUE(dialog.FileTitle.isNull());
    EXPECT_EQ(dialog.Filter, QStringLiteral("All files (*.*)|*.*"));
    EXPECT_EQ(dialog.FilterIndex, 1);
    EXPECT_EQ(dialog.Flags, 0);
    EXPECT_TRUE(dialog.InitDir.isNull());
    EXPECT_EQ(dialog.MaxFileSize, 256);

    Answer cancel;
    dialog.SetDialogRunner(cancel.Runner());
    QWidget owner;
    EXPECT_TRUE(dialog.ShowSave(&owner));
    ASSERT_TRUE(cancel.seen);
    const OpenFileNameA& r = *cancel.seen;
    EXPECT_EQ(r.lStructSize, 76u);
    EXPECT_EQ(r.hwndOwner, &owner);
    // 15 characters, a NUL, 3 characters and a NUL make 20 bytes; the length is given because a
    // plain C string would stop at the first NUL.
    EXPECT_EQ(r.lpstrFilter, QByteArray("All files (*.*)\0*.*\0", 20));
    EXPECT_EQ(r.nFilterIndex, 1u);
    // With no FileTitle the buffer goes out as 256 NULs, its full size rather than an empty
    // string.
    EXPECT_EQ(r.lpstrFile, QByteArray(256, '\0'));
    EXPECT_EQ(r.nMaxFile, 256u);
    EXPECT_EQ(r.lpstrFileTitle, QByteArray(256, '\0'));
    EXPECT_EQ(r.nMaxFileTitle, 256u);
    // Absent strings reach the dialog as "not given", not as empty strings.
    EXPECT_TRUE(r.lpstrTitle.isNull());
    EXPECT_TRUE(r.lpstrInitialDir.isNull());
    EXPECT_TRUE(r.lpstrDefExt.isNull());
    EXPECT_TRUE(r.lpstrCustomFilter.isNull());
    EXPECT_EQ(r.Flags, 0u);
}

TEST(CdlSave, FilterBarsBecomeNulsWithOneMoreAtTheEnd) {
    struct Case {
        QString filter;
        QByteArray expected;
    };
    // A semicolon is left alone, so "*.b;*.bb" stays one entry. "||" gives two NULs for the bars
    // plus the closing one, and a null filter gives just the closing one.
    for (const Case& c :
         {Case{QStringLiteral("JPEG Photographs (*.jpg)|*.jpg"),
               QByteArray("JPEG Photographs (*.jpg)\0*.jpg\0", 31)},
          Case{QStringLiteral("A|*.a|B|*.b;*.bb"), QByteArray("A\0*.a\0B\0*.b;*.bb\0", 17)},
          Case{QStringLiteral("||"), QByteArray("\0\0\0", 3)},
          Case{QString(), QByteArray("\0", 1)}}) {
        CdlSave dialog;
        dialog.Filter = c.filter;
        Answer cancel;
        dialog.SetDialogRunner(cancel.Runner());
        dialog.ShowSave(nullptr);
        ASSERT_TRUE(cancel.seen);
        EXPECT_EQ(cancel.seen->lpstrFilter, c.expected) << c.filter.toStdString();
        // With the string's own terminator the list ends in two NULs.
        EXPECT_EQ(cancel.seen->lpstrFilter.constData()[cancel.seen->lpstrFilter.size()], '\0');
    }
}

TEST(CdlSave, ConfirmingTheProposedNameGivesPathAndTitle) {
    CdlSave dialog;
    dialog.DefaultExt = QStringLiteral(".jpg");
    dialog.DialogTitle = QStringLiteral("Save capture to disk");
    dialog.FileTitle = QStringLiteral("capture");
    dialog.Filter = QStringLiteral("JPEG Photographs (*.jpg)|*.jpg");
    dialog.Flags = 0x284802;
    dialog.InitDir = QStringLiteral("/home/user/pictures");
    Answer answer;
    answer.answer = QStringLiteral("/home/user/pictures/capture.jpg");
    dialog.SetDialogRunner(answer.Runner());

    EXPECT_FALSE(dialog.ShowSave(nullptr));
    EXPECT_EQ(dialog.FileName, QStringLiteral("/home/user/pictures/capture.jpg"));
    EXPECT_EQ(dialog.FileTitle, QStringLiteral("capture.jpg"));
    EXPECT_EQ(dialog.InitDir, QStringLiteral("/home/user/pictures"));

    const OpenFileNameA& r = *answer.seen;
    EXPECT_EQ(r.lpstrFile, QByteArray("capture") + QByteArray(249, '\0'));
    EXPECT_EQ(r.lpstrTitle, QByteArray("Save capture to disk"));
    EXPECT_EQ(r.lpstrDefExt, QByteArray(".jpg"));
    EXPECT_EQ(r.lpstrInitialDir, QByteArray("/home/user/pictures"));
    EXPECT_EQ(r.Flags, 0x284802u);

    // A second showing proposes the name the first one returned.
    Answer again;
    dialog.SetDialogRunner(again.Runner());
    EXPECT_TRUE(dialog.ShowSave(nullptr));
    // The proposal comes from FileTitle, not from the full path now in FileName: 11 characters and
    // 245 NULs fill the 256.
    EXPECT_EQ(again.seen->lpstrFile, QByteArray("capture.jpg") + QByteArray(245, '\0'));
}

TEST(CdlSave, ReadBackFollowsTheMultiselectAndNoValidateFlags) {
    const QString path = QStringLiteral("/data/shot1.jpg");
    struct Case {
        int32_t flags;
        QString fileName;
        QString fileTitle;
    };
    // Bit 0x200 returns the whole buffer, so the 15-character path is followed by 241 NULs. Bit
    // 0x100 alone still cuts the path at its end. Either bit leaves the title empty, and 0x284802
    // contains neither, so it behaves like 0.
    for (const Case& c : {Case{0, path, QStringLiteral("shot1.jpg")},
                          Case{0x284802, path, QStringLiteral("shot1.jpg")},
                          Case{0x200, path + Nuls(256 - path.size()), QStringLiteral("")},
                          Case{0x300, path + Nuls(256 - path.size()), QStringLiteral("")},
                          Case{0x100, path, QStringLiteral("")}}) {
        CdlSave dialog;
        dialog.Flags = c.flags;
        // A previous title shows that the empty result is really written, not merely left over.
        dialog.FileTitle = QStringLiteral("old");
        Answer answer;
        answer.answer = path;
        dialog.SetDialogRunner(answer.Runner());
        EXPECT_FALSE(dialog.ShowSave(nullptr)) << c.flags;
        EXPECT_EQ(dialog.FileName, c.fileName) << c.flags;
        EXPECT_EQ(dialog.FileName.size(), c.fileName.size()) << c.flags;
        EXPECT_EQ(dialog.FileTitle, c.fileTitle) << c.flags;
        // Needed besides the comparison, because QString treats null and empty as equal.
        EXPECT_FALSE(dialog.FileTitle.isNull()) << c.flags;
    }
}

TEST(CdlSave, FileTitleLongerThanTheBufferRaisesInvalidArgumentBeforeTheDialog) {
    CdlSave dialog;
    dialog.MaxFileSize = 5;
    dialog.FileTitle = QStringLiteral("capture");
    Answer answer;
    dialog.SetDialogRunner(answer.Runner());
    try {
        dialog.ShowSave(nullptr);
        FAIL() << "no error raised";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number(), RaisedError::kInvalidArgument);
    }
    EXPECT_EQ(answer.calls, 0);

    // Exactly as long as the buffer is still a valid proposal.
    dialog.FileTitle = QStringLiteral("abcde");
    // Five characters fill the buffer without room for a NUL, which is allowed on the way in; a
    // path coming back needs that room.
    EXPECT_TRUE(dialog.ShowSave(nullptr));
    EXPECT_EQ(answer.seen->lpstrFile, QByteArray("abcde"));
}

TEST(CdlSave, ChosenPathThatDoesNotFitFailsLikeACancel) {
    // The buffer holds the path and its terminating NUL: 19 characters fit in 20.
    struct Case {
        qsizetype length;
        bool cancelled;
    };
    for (const Case& c : {Case{19, false}, Case{20, true}, Case{25, true}}) {
        CdlSave dialog;
        dialog.MaxFileSize = 20;
        dialog.FileTitle = QStringLiteral("x");
        Answer answer;
        // The slash counts too, so length - 1 letters give a path of exactly `length` characters.
        answer.answer = QStringLiteral("/") + QString(c.length - 1, QChar(u'a'));
        dialog.SetDialogRunner(answer.Runner());
        EXPECT_EQ(dialog.ShowSave(nullptr), c.cancelled) << c.length;
        if (c.cancelled) {
            // The runner did return a path, yet nothing of it reaches the properties.
            EXPECT_TRUE(dialog.FileName.isNull());
            EXPECT_EQ(dialog.FileTitle, QStringLiteral("x"));
        } else {
            EXPECT_EQ(dialog.FileName, *answer.answer);
        }
    }
}

TEST(CdlSave, CancelLeavesEveryPropertyAsItWas) {
    // The values differ from a fresh object's, so a reset would show up as well as an overwrite.
    CdlSave dialog;
    dialog.DefaultExt = QStringLiteral(".jpg");
    dialog.DialogTitle = QStringLiteral("T");
    dialog.FileName = QStringLiteral("/before/name.jpg");
    dialog.FileTitle = QStringLiteral("name.jpg");
    dialog.Filter = QStringLiteral("J|*.jpg");
    // The filter holds one entry, yet 2 reaches the record unchanged.
    dialog.FilterIndex = 2;
    dialog.Flags = 0x802;
    dialog.InitDir = QStringLiteral("/before");
    dialog.MaxFileSize = 300;
    Answer cancel;
    dialog.SetDialogRunner(cancel.Runner());
    EXPECT_TRUE(dialog.ShowSave(nullptr));
    EXPECT_EQ(cancel.calls, 1);
    EXPECT_EQ(dialog.DefaultExt, QStringLiteral(".jpg"));
    EXPECT_EQ(dialog.DialogTitle, QStringLiteral("T"));
    EXPECT_EQ(dialog.FileName, QStringLiteral("/before/name.jpg"));
    EXPECT_EQ(dialog.FileTitle, QStringLiteral("name.jpg"));
    EXPECT_EQ(dialog.Filter, QStringLiteral("J|*.jpg"));
    EXPECT_EQ(dialog.FilterIndex, 2);
    EXPECT_EQ(dialog.Flags, 0x802);
    EXPECT_EQ(dialog.InitDir, QStringLiteral("/before"));
    EXPECT_EQ(dialog.MaxFileSize, 300);
    EXPECT_EQ(cancel.seen->nFilterIndex, 2u);
    EXPECT_EQ(cancel.seen->nMaxFile, 300u);
}

TEST(CdlSave, StringsRoundTripThroughTheLocalesCharacterSet) {
    struct Case {
        const char* locale;
        QByteArray recordName;
        QString fileTitle;
        QString initDir;
    };
    // Under UTF-8 the accented e takes two bytes and survives. Under C it becomes "?" on the way
    // to the record, and since the reply is built from that record, the loss shows up in FileTitle
    // and InitDir afterwards.
    for (const Case& c :
         {Case{"C.UTF-8", QByteArray("caf\xC3\xA9"), QStringLiteral("caf\u00e9.jpg"),
               QStringLiteral("/tmp/\u00e9t\u00e9")},
          Case{"C", QByteArray("caf?"), QStringLiteral("caf?.jpg"), QStringLiteral("/tmp/?t?")}}) {
        LocaleScope locale(c.locale);
        ASSERT_TRUE(locale.Ok()) << c.locale;
        CdlSave dialog;
        dialog.FileTitle = QStringLiteral("caf\u00e9");
        dialog.InitDir = QStringLiteral("/tmp/\u00e9t\u00e9");
        std::optional<OpenFileNameA> seen;
        dialog.SetDialogRunner([&seen](const OpenFileNameA& record) {
            seen = record;
            return ConfirmProposed(QStringLiteral(".jpg"))(record);
        });
        EXPECT_FALSE(dialog.ShowSave(nullptr)) << c.locale;
        // The appended NUL makes sure the name ends there and does not merely begin that way.
        EXPECT_TRUE(seen->lpstrFile.startsWith(c.recordName + '\0')) << c.locale;
        EXPECT_EQ(dialog.FileTitle, c.fileTitle) << c.locale;
        EXPECT_EQ(dialog.InitDir, c.initDir) << c.locale;
    }
}

}  // namespace
