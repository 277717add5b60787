#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeySequence>
#include <QListWidget>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "RecordingPresenter.h"
#include "app/Form1.h"
#include "app/Form2.h"
#include "app/PictureBox.h"
#include "fakes/ScriptedMediaServices.h"
#include "preview/DSPreview.h"
#include "support/SettingsText.h"

// A main window on the scripted media services, in a temporary current directory,
// with its messages recorded.
class Form1Fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        oldDir_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
        script_ = std::make_shared<MediaScript>();
        script_->AddStandardFilters();
        services_ = std::make_shared<ScriptedMediaServices>(script_);
        messages_ = std::make_shared<RecordingPresenter>();
    }

    void TearDown() override {
        form_.reset();
        QDir::setCurrent(oldDir_);
    }

    // The window as the program opens it: Load, then shown.
    Form1& Open() {
        form_.reset();
        form_ = std::make_unique<Form1>(services_, messages_);
        form_->Load();
        form_->show();
        return *form_;
    }

    void WriteSettings(const QByteArray& bytes) {
        ASSERT_TRUE(testsupport::WriteSettingsText(bytes));
    }
    static bool SettingsExist() { return testsupport::SettingsTextExists(); }
    static QByteArray Settings() { return testsupport::ReadSettingsText(); }

    QStringList Captions() const {
        QStringList captions;
        for (size_t i = 0; i < form_->mnuCamerasStartChoice.size(); ++i) {
            captions.push_back(form_->Caption(static_cast<int>(i)));
        }
        return captions;
    }
    // Each item as "enabled/disabled checked/unchecked".
    QStringList ItemStates() const {
        QStringList states;
        for (QAction* a : form_->mnuCamerasStartChoice) {
            states.push_back(QString::fromLatin1(a->isEnabled() ? "on" : "off") +
                             (a->isChecked() ? "+" : ""));
        }
        return states;
    }
    // "Configure camera properties...", "Stop camera", "Snap", "Snap+Save", "Remove".
    QString Commands() const {
        const auto bit = [](bool on) { return on ? '1' : '0'; };
        return QString() + bit(form_->mnuCamerasConfigFilter->isEnabled()) +
               bit(form_->mnuCamerasStop->isEnabled()) + bit(form_->cmdSnap->isEnabled()) +
               bit(form_->cmdSnapSave->isEnabled()) + bit(form_->mnuCamerasRemove->isEnabled());
    }
    // Every command's state at once: each "Start camera" item as ItemStates gives it,
    // then "/" and one bit each for "Configure camera properties...", "Stop camera",
    // "Snap", "Snap+Save", the Space and Ctrl+S keys, "Add new camera..." and "Remove
    // camera list", then "+" when "Configure capture properties on start" is checked.
    QString AllCommands() const {
        const auto bit = [](bool on) { return on ? '1' : '0'; };
        const auto key = [&](const QKeySequence& sequence) {
            for (const QShortcut* s : form_->findChildren<QShortcut*>()) {
                if (s->key() == sequence) return bit(s->isEnabled());
            }
            return '?';
        };
        return ItemStates().join(u' ') + " / " + bit(form_->mnuCamerasConfigFilter->isEnabled()) +
               bit(form_->mnuCamerasStop->isEnabled()) + bit(form_->cmdSnap->isEnabled()) +
               bit(form_->cmdSnapSave->isEnabled()) + key(QKeySequence(Qt::Key_Space)) +
               key(QKeySequence(Qt::CTRL | Qt::Key_S)) + bit(form_->mnuCamerasAddNew->isEnabled()) +
               bit(form_->mnuCamerasRemove->isEnabled()) +
               (form_->mnuCamerasConfigPin->isChecked() ? " +" : "");
    }
    bool PreviewRuns() const { return form_->dspPreview->State() == 2; }

    void Choose(int index) { form_->mnuCamerasStartChoice.at(index)->trigger(); }

    // Answers the chooser once it is up during the next "Add new camera...".
    void AnswerChooser(std::function<void(Form2&)> answer) {
        auto* timer = new QTimer(form_.get());
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        QObject::connect(timer, &QTimer::timeout, form_.get(), [this, timer, answer, clock] {
            Form2* chooser = form_->Chooser();
            if (chooser && chooser->isVisible()) {
                timer->deleteLater();
                answer(*chooser);
            } else if (clock->elapsed() > 5000) {
                timer->deleteLater();
            }
        });
        timer->start(1);
    }
    // "Add new camera..." choosing `name` and pressing OK.
    void AddCamera(const QString& name) {
        AnswerChooser([name](Form2& chooser) {
            const QList<QListWidgetItem*> found =
                chooser.lstFilters->findItems(name, Qt::MatchExactly);
            if (found.isEmpty()) {
                ADD_FAILURE() << "not offered: " << name.toStdString();
                chooser.cmdCancel->click();
                return;
            }
            chooser.lstFilters->setCurrentItem(found.front());
            chooser.cmdOk->click();
        });
        form_->mnuCamerasAddNew->trigger();
    }

    // Snaps and returns the snapshot area's image.
    const QImage& Snap() {
        form_->cmdSnap->click();
        return form_->picSnapshot->Image();
    }
    bool SnapshotBlank() const {
        const QImage& image = form_->picSnapshot->Image();
        const QRgb back = form_->picSnapshot->BackColor().rgb();
        for (int y = 0; y < image.height(); y += 7) {
            for (int x = 0; x < image.width(); x += 7) {
                if (image.pixel(x, y) != back) return false;
            }
        }
        return true;
    }

    QTemporaryDir dir_;
    QString oldDir_;
    MediaScriptPtr script_;
    ScriptedMediaServicesPtr services_;
    std::shared_ptr<RecordingPresenter> messages_;
    std::unique_ptr<Form1> form_;
};
