/*
 * Drives the modal camera chooser with clicks, keys and a close event, while a script stands in
 * for the media system. A test first puts device names into the script, then shows the dialog
 * through Run(), whose callback acts on it from inside the modal loop. The list is read from the
 * script at each showing, so changes to the script count from the next Run() on. The outcome is
 * checked in Oked and CameraName, not in the value exec() returns.
 */
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/Form2.h"
#include "common/Twips.h"
#include "fakes/ScriptedMediaServices.h"

namespace {

class Form2Test : public ::testing::Test {
  protected:
    void SetUp() override {
        script_ = std::make_shared<MediaScript>();
        services_ = std::make_shared<ScriptedMediaServices>(script_);
        owner_ = std::make_unique<QWidget>();
        owner_->resize(800, 600);
        owner_->show();
        form_ = new Form2(services_, owner_.get());
    }

    void SetDevices(const QStringList& names) {
        std::vector<DeviceItem> devices;
        // Only the first field carries the name; the other two stay empty.
        for (const QString& n : names) devices.push_back({n, QString(), QString()});
        script_->SetDevices(std::move(devices));
    }

    // Shows the dialog modally; `act` runs once it is up. Returns exec()'s result.
    int Run(const std::function<void()>& act) {
        // The timer fires only once an event loop runs, and exec() starts that loop, so the
        // callback must be queued before the call. It must also close the dialog, since exec()
        // returns only then.
        QTimer::singleShot(0, form_, [this, act] {
            QTRY_VERIFY_WITH_TIMEOUT(form_->isVisible(), 5000);
            act();
        });
        return form_->exec();
    }

    // Texts in row order, so comparing them also checks the sorting.
    QStringList Entries() const {
        QStringList entries;
        for (int i = 0; i < form_->lstFilters->count(); ++i) {
            entries.push_back(form_->lstFilters->item(i)->text());
        }
        return entries;
    }

    MediaScriptPtr script_;
    ScriptedMediaServicesPtr services_;
    // Members are destroyed in reverse order: the owner and its dialog go before the services and
    // the script they were built on.
    std::unique_ptr<QWidget> owner_;
    Form2* form_ = nullptr;  // owned by owner_
};

TEST_F(Form2Test, LayoutAndStartState) {
    EXPECT_EQ(form_->windowTitle(), "Add new camera");
    EXPECT_FALSE(form_->Oked);
    EXPECT_TRUE(form_->CameraName.isEmpty());
    // Expected sizes are computed for the current screen. At 96 dpi, 15 twips make a pixel, so
    // 4275 by 5010 twips is 285 by 334.
    const auto px = [&](double t) { return Twips::ToPixelsX(t, form_); };
    const auto py = [&](double t) { return Twips::ToPixelsY(t, form_); };
    EXPECT_EQ(form_->size(), QSize(px(4275), py(5010)));
    EXPECT_EQ(form_->minimumSize(), form_->maximumSize());
    EXPECT_EQ(form_->lstFilters->geometry(), QRect(0, 0, px(4275), py(4470)));
    EXPECT_EQ(form_->cmdOk->geometry(), QRect(px(2220), py(4560), px(855), py(375)));
    EXPECT_EQ(form_->cmdCancel->geometry(), QRect(px(3300), py(4560), px(855), py(375)));
    EXPECT_EQ(form_->cmdOk->text(), "Ok");
    EXPECT_EQ(form_->cmdCancel->text(), "Cancel");
    EXPECT_TRUE(form_->cmdOk->isDefault());
    EXPECT_FALSE(form_->cmdOk->isEnabled());
    EXPECT_EQ(form_->lstFilters->selectionMode(), QAbstractItemView::SingleSelection);
    // Tab order: the list, "Ok", "Cancel".
    const auto nextTabStop = [](QWidget* w) {
        // The focus chain also holds inner widgets, such as the list's viewport and scroll bars.
        // Only direct children of the dialog that accept Tab count as stops.
        do {
            w = w->nextInFocusChain();
        } while (!(w->focusPolicy() & Qt::TabFocus) || w->parentWidget() != w->window());
        return w;
    };
    EXPECT_EQ(nextTabStop(form_->lstFilters), form_->cmdOk);
    EXPECT_EQ(nextTabStop(form_->cmdOk), form_->cmdCancel);
}

TEST_F(Form2Test, SeveralDevicesAreSortedAndNoneIsSelected) {
    SetDevices({"Webcam Z", "alpha cam", "Beta & Co", "Alpha cam", "Webcam Z"});
    Run([&] {
        // Case decides only between names that are otherwise equal, and duplicates keep a row
        // each.
        EXPECT_EQ(Entries(),
                  (QStringList{"Alpha cam", "alpha cam", "Beta & Co", "Webcam Z", "Webcam Z"}));
        EXPECT_TRUE(form_->lstFilters->selectedItems().isEmpty());
        EXPECT_FALSE(form_->cmdOk->isEnabled());
        // Enter does nothing while nothing is selected.
        QTest::keyClick(form_, Qt::Key_Return);
        EXPECT_TRUE(form_->isVisible());
        // Row 3 is the first of the two equal "Webcam Z" entries.
        form_->lstFilters->setCurrentRow(3);
        EXPECT_TRUE(form_->cmdOk->isEnabled());
        form_->cmdOk->click();
    });
    EXPECT_TRUE(form_->Oked);
    EXPECT_EQ(form_->CameraName, "Webcam Z");
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(script_->Count("CreateClassEnumerator {860BB310-5D01-11d0-BD3B-00A0C911CE86}"), 1);
}

TEST_F(Form2Test, SingleDeviceIsPreselectedAndEnterTakesIt) {
    SetDevices({"Only Cam"});
    Run([&] {
        ASSERT_EQ(form_->lstFilters->selectedItems().size(), 1);
        EXPECT_TRUE(form_->cmdOk->isEnabled());
        ASSERT_EQ(form_->focusWidget(), form_->cmdOk);
        QTest::keyClick(form_->focusWidget(), Qt::Key_Return);
    });
    EXPECT_TRUE(form_->Oked);
    EXPECT_EQ(form_->CameraName, "Only Cam");
}

TEST_F(Form2Test, DoubleClickTakesTheEntry) {
    SetDevices({"B", "A"});
    Run([&] {
        // Sorting puts "A" first, so row 1 is "B", although the script names it first.
        QListWidgetItem* item = form_->lstFilters->item(1);
        const QRect r = form_->lstFilters->visualItemRect(item);
        // An item view takes a double click only on the item pressed before it, so a single click
        // goes first. The rectangle is in viewport coordinates, hence the viewport as target.
        QTest::mouseClick(form_->lstFilters->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(form_->lstFilters->viewport(), Qt::LeftButton, {}, r.center());
    });
    EXPECT_TRUE(form_->Oked);
    EXPECT_EQ(form_->CameraName, "B");
}

TEST_F(Form2Test, CancelEscAndCloseBoxKeepTheLastName) {
    SetDevices({"A", "B"});
    Run([&] {
        form_->lstFilters->setCurrentRow(0);
        form_->cmdOk->click();
    });
    ASSERT_EQ(form_->CameraName, "A");

    // Reopened: rebuilt, nothing selected, OK disabled again.
    Run([&] {
        EXPECT_TRUE(form_->lstFilters->selectedItems().isEmpty());
        EXPECT_FALSE(form_->cmdOk->isEnabled());
        // Selecting "B" and then cancelling must not touch the name taken earlier.
        form_->lstFilters->setCurrentRow(1);
        form_->cmdCancel->click();
    });
    EXPECT_FALSE(form_->Oked);
    EXPECT_EQ(form_->CameraName, "A");

    // Set by hand, because the cancel before left it false; only a reset by the next showing can
    // make the check below pass.
    form_->Oked = true;
    Run([&] { QTest::keyClick(form_, Qt::Key_Escape); });
    EXPECT_FALSE(form_->Oked);
    EXPECT_EQ(form_->CameraName, "A");

    // The user's close box only hides the dialog.
    QPointer<Form2> alive(form_);
    form_->Oked = true;
    Run([&] {
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        // sendEvent() would clear the spontaneous mark that tells the user's close from a close()
        // call, so the event goes through notify().
        qApp->notify(form_, &close);
        EXPECT_FALSE(close.isAccepted());
    });
    // The pointer turns null if closing deleted the dialog.
    ASSERT_TRUE(alive);
    EXPECT_FALSE(form_->Oked);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(form_->CameraName, "A");
    // One enumeration for each of the four showings.
    EXPECT_EQ(script_->Count("CreateClassEnumerator"), 4);
}

TEST_F(Form2Test, EnterOnTheFocusedCancelButtonCancels) {
    SetDevices({"A", "B"});
    Run([&] {
        form_->lstFilters->setCurrentRow(0);
        ASSERT_TRUE(form_->cmdOk->isEnabled());
        // Enter in the list takes OK, the default button; on a button that has the focus
        // it presses that button.
        form_->cmdCancel->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(form_->focusWidget(), form_->cmdCancel);
        QTest::keyClick(form_->focusWidget(), Qt::Key_Return);
    });
    EXPECT_FALSE(form_->Oked);
    EXPECT_TRUE(form_->CameraName.isEmpty());

    Run([&] {
        form_->lstFilters->setCurrentRow(1);
        form_->lstFilters->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(form_->focusWidget(), form_->lstFilters);
        QTest::keyClick(form_->focusWidget(), Qt::Key_Return);
    });
    EXPECT_TRUE(form_->Oked);
    EXPECT_EQ(form_->CameraName, "B");
}

TEST_F(Form2Test, ADeviceListThatChangesIsSeenAtTheNextShowing) {
    SetDevices({"A"});
    Run([&] { form_->cmdCancel->click(); });
    SetDevices({"C", "B"});
    Run([&] {
        EXPECT_EQ(Entries(), (QStringList{"B", "C"}));
        form_->cmdCancel->click();
    });
    // A failing enumeration offers nothing.
    script_->FailOn("CreateClassEnumerator", hr::E_FAIL);
    Run([&] {
        // The "B" and "C" of the showing before must be gone too.
        EXPECT_TRUE(Entries().isEmpty());
        EXPECT_FALSE(form_->cmdOk->isEnabled());
        form_->cmdCancel->click();
    });
    EXPECT_FALSE(form_->Oked);
}

TEST_F(Form2Test, ListFollowsTheDialogWidth) {
    // The dialog has a fixed size; without lifting both limits the resize below would be clamped.
    form_->setMinimumSize(0, 0);
    form_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // A hidden widget gets its resize event only when shown, so this comes before the resize.
    form_->show();
    form_->resize(500, form_->height());
    EXPECT_EQ(form_->lstFilters->width(), 500);
    // Only the width follows; the height stays at its 4470 twips.
    EXPECT_EQ(form_->lstFilters->height(), Twips::ToPixelsY(4470, form_));
}

}  // namespace
