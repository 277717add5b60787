// Drives Qt's real file dialog, offscreen, through CdlSave: what the user sees and
// what typing a name and pressing Enter gives back.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "dialogs/CdlSave.h"

namespace {

// Plays steps against the modal windows that come up while ShowSave runs: each
// step waits (at most a few seconds in all) until its window is the active modal
// one, then gives the action to take on it. The action runs from the event queue,
// so a window it opens in turn runs its own loop while the driver goes on. Whatever
// is left open at the deadline is rejected, so a broken wiring fails the test
// instead of hanging it.
class DialogDriver {
  public:
    using Action = std::function<void()>;
    using Step = std::function<Action(QWidget* modal)>;  // empty: not this window yet

    explicit DialogDriver(std::vector<Step> steps) : steps_(std::move(steps)) {
        // The deadline counts from here, not from the first window, so build the driver just
        // before calling ShowSave. Ticks arrive once an event loop runs, which is the one ShowSave
        // starts.
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(10);
    }
    // True as soon as the last action has been queued, which is before that action has run.
    bool Finished() const { return next_ == steps_.size(); }
    bool TimedOut() const { return timedOut_; }

  private:
    void Tick() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!Finished() && modal != nullptr && modal->isVisible()) {
            // An empty Action leaves next_ alone, so the same step is asked again at the next
            // tick, 10 ms later.
            if (Action action = steps_[next_](modal)) {
                // Moves on before the action runs: pressing Enter may open a message box with its
                // own event loop, and ticks inside that loop must already look for the next step.
                // With `modal` as context, the action is dropped if the window is destroyed first.
                ++next_;
                QTimer::singleShot(0, modal, action);
            }
        }
        if (clock_.elapsed() > 10000) {
            timedOut_ = true;
            timer_.stop();
            // Windows can be stacked, such as a question over the file dialog. Rejecting the top
            // one makes the one below it the active modal window for the next pass, up to eight
            // deep.
            for (int i = 0; i < 8; ++i) {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    dialog->reject();
            }
        }
        if (Finished()) timer_.stop();
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    bool timedOut_ = false;
    QElapsedTimer clock_;
    QTimer timer_;
};

// Relies on the object name Qt gives the line edit in its own widget-based dialog. The result is
// null when there is no such child, and the steps take that as "not ready yet".
QLineEdit* NameBox(QWidget* modal) {
    return modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Types `name` into the file dialog's name box and presses Enter.
DialogDriver::Step TypeNameAndEnter(const QString& name) {
    return [name](QWidget* modal) -> DialogDriver::Action {
        if (qobject_cast<QFileDialog*>(modal) == nullptr) return {};
        QLineEdit* box = NameBox(modal);
        if (box == nullptr) return {};
        return [box, name] {
            // Clears the proposed name first, so that "shot1" does not end up joined to "capture".
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Backspace);
            QTest::keyClicks(box, name);
            // An open completion list could take the Return key for one of its suggestions, so it
            // is hidden first.
            if (box->completer() != nullptr && box->completer()->popup() != nullptr)
                box->completer()->popup()->hide();
            QTest::keyClick(box, Qt::Key_Return);
        };
    };
}

// Answers a message box with `button`, keeping its text.
DialogDriver::Step AnswerMessage(QMessageBox::StandardButton button, QString* text) {
    return [button, text](QWidget* modal) -> DialogDriver::Action {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // The wanted button must exist too: a step waiting for Yes does not accept a box that
        // offers only OK.
        if (box == nullptr || box->button(button) == nullptr) return {};
        // Copied now, since the box may be gone once the click has closed it. The target must
        // outlive the driver.
        if (text != nullptr) *text = box->text();
        return [box, button] { box->button(button)->click(); };
    };
}

// Gives each test its own temporary directory, removed with the fixture, and a CdlSave set up to
// start there with "capture" as the proposed name. Flags and FilterIndex keep their defaults
// unless a test sets them.
class CdlSaveDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        dialog.DefaultExt = QStringLiteral(".jpg");
        dialog.DialogTitle = QStringLiteral("Save capture to disk");
        dialog.FileTitle = QStringLiteral("capture");
        dialog.Filter = QStringLiteral("JPEG Photographs (*.jpg)|*.jpg|All files (*.*)|*.*");
        dialog.InitDir = dir.path();
    }
    QString PathOf(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
    CdlSave dialog;
};

TEST_F(CdlSaveDialog, ShowsTheSettingsAndAppendsTheDefaultExtension) {
    dialog.Flags = 0x284802;
    // Filters count from 1, so 2 preselects "All files".
    dialog.FilterIndex = 2;
    QString title, directory, proposed, selectedFilter;
    QStringList filterTexts;
    // Looks without touching, and has to come before the typing step, which replaces the proposed
    // name.
    DialogDriver driver({[&](QWidget* modal) -> DialogDriver::Action {
                             auto* fd = qobject_cast<QFileDialog*>(modal);
                             if (fd == nullptr || NameBox(fd) == nullptr) return {};
                             title = fd->windowTitle();
                             directory = fd->directory().absolutePath();
                             proposed = NameBox(fd)->text();
                             auto* types =
                                 fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                             for (int i = 0; types != nullptr && i < types->count(); ++i)
                                 filterTexts << types->itemText(i);
                             if (types != nullptr) selectedFilter = types->currentText();
                             // A do-nothing action still counts as an action and lets the driver
                             // move on; returning {} would repeat this step.
                             return [] {};
                         },
                         TypeNameAndEnter(QStringLiteral("shot1"))});
    QWidget owner;
    // ShowSave returns true for a cancel and false for a confirmed name.
    const bool cancelled = dialog.ShowSave(&owner);
    ASSERT_FALSE(driver.TimedOut());
    EXPECT_TRUE(driver.Finished());
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(title, QStringLiteral("Save capture to disk"));
    EXPECT_EQ(directory, QDir(dir.path()).absolutePath());
    EXPECT_EQ(proposed, QStringLiteral("capture"));
    EXPECT_EQ(filterTexts, (QStringList{QStringLiteral("JPEG Photographs (*.jpg)"),
                                        QStringLiteral("All files (*.*)")}));
    EXPECT_EQ(selectedFilter, QStringLiteral("All files (*.*)"));
    // The dot in DefaultExt is not doubled: "shot1" and ".jpg" give "shot1.jpg", even with the
    // "All files" filter selected.
    EXPECT_EQ(dialog.FileName, PathOf(QStringLiteral("shot1.jpg")));
    EXPECT_EQ(dialog.FileTitle, QStringLiteral("shot1.jpg"));
    EXPECT_EQ(dialog.InitDir, dir.path());
}

TEST_F(CdlSaveDialog, EnterOnTheProposedNameConfirmsIt) {
    DialogDriver driver({TypeNameAndEnter(QStringLiteral("capture"))});
    EXPECT_FALSE(dialog.ShowSave(nullptr));
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(dialog.FileName, PathOf(QStringLiteral("capture.jpg")));
    EXPECT_EQ(dialog.FileTitle, QStringLiteral("capture.jpg"));
}

TEST_F(CdlSaveDialog, EscapeCancels) {
    DialogDriver driver({[](QWidget* modal) -> DialogDriver::Action {
        if (qobject_cast<QFileDialog*>(modal) == nullptr) return {};
        return [modal] { QTest::keyClick(modal, Qt::Key_Escape); };
    }});
    EXPECT_TRUE(dialog.ShowSave(nullptr));
    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(dialog.FileName.isNull());
    EXPECT_EQ(dialog.FileTitle, QStringLiteral("capture"));
}

TEST_F(CdlSaveDialog, OverwritePromptAsksBeforeAnExistingFileIsReplaced) {
    {
        QFile existing(PathOf(QStringLiteral("old.jpg")));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    }
    dialog.Flags = CdlSave::OFN_OVERWRITEPROMPT;
    QString question;
    DialogDriver driver(
        {TypeNameAndEnter(QStringLiteral("old.jpg")), AnswerMessage(QMessageBox::Yes, &question)});
    EXPECT_FALSE(dialog.ShowSave(nullptr));
    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(question.contains(QStringLiteral("old.jpg"))) << question.toStdString();
    EXPECT_EQ(dialog.FileName, PathOf(QStringLiteral("old.jpg")));

    // Without the flag nothing is asked.
    dialog.Flags = 0;
    // The first driver stopped its timer when its last step was queued, so the two do not compete
    // for the windows.
    DialogDriver quiet({TypeNameAndEnter(QStringLiteral("old.jpg"))});
    EXPECT_FALSE(dialog.ShowSave(nullptr));
    EXPECT_TRUE(quiet.Finished());
    EXPECT_EQ(dialog.FileName, PathOf(QStringLiteral("old.jpg")));
}

TEST_F(CdlSaveDialog, PathMustExistRefusesAMissingDirectory) {
    dialog.Flags = CdlSave::OFN_PATHMUSTEXIST;
    QString warning;
    // One ShowSave call covers all three steps: closing the warning leads back to the file dialog,
    // which is still open for another name.
    DialogDriver driver({TypeNameAndEnter(QStringLiteral("missing/x")),
                         AnswerMessage(QMessageBox::Ok, &warning),
                         TypeNameAndEnter(QStringLiteral("x"))});
    EXPECT_FALSE(dialog.ShowSave(nullptr));
    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(warning.contains(QStringLiteral("does not exist"))) << warning.toStdString();
    EXPECT_EQ(dialog.FileName, PathOf(QStringLiteral("x.jpg")));

    // Without the flag the name is taken as it is.
    dialog.Flags = 0;
    DialogDriver quiet({TypeNameAndEnter(QStringLiteral("missing/x"))});
    EXPECT_FALSE(dialog.ShowSave(nullptr));
    EXPECT_TRUE(quiet.Finished());
    EXPECT_EQ(dialog.FileName, PathOf(QStringLiteral("missing/x.jpg")));
}

}  // namespace
