#include "ViewMenu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "LargeView.h"
#include "ViewMemory.h"
#include "preview/DSPreview.h"
#include "preview/gst/WindowFrames.h"

// The main window becomes the parent and deletes this object with itself.
ViewMenu::ViewMenu(Window window) : QObject(window.window), window_(std::move(window)) {
    mnuView = window_.window->menuBar()->addMenu(QStringLiteral("View"));
    mnuView->setObjectName(QStringLiteral("mnuView"));

    mnuViewLarge = mnuView->addAction(QStringLiteral("Large view"));
    mnuViewLarge->setObjectName(QStringLiteral("mnuViewLarge"));
    mnuViewLarge->setShortcut(QKeySequence(Qt::Key_F11));
    connect(mnuViewLarge, &QAction::triggered, this, &ViewMenu::mnuViewLarge_Click);

    mnuViewMirror = mnuView->addAction(QStringLiteral("Mirror preview"));
    mnuViewMirror->setObjectName(QStringLiteral("mnuViewMirror"));
    mnuViewMirror->setCheckable(true);
    mnuViewMirror->setChecked(ViewMemory::Mirrored());
    // `triggered` comes from the user's action and not from setChecked, so restoring the check
    // mark above does not write the file again.
    connect(mnuViewMirror, &QAction::triggered, this, &ViewMenu::mnuViewMirror_Click);
}

void ViewMenu::Update(bool cameraRuns, bool canSnap) {
    cameraRuns_ = cameraRuns;
    canSnap_ = canSnap;
    mnuViewLarge->setEnabled(cameraRuns);
    // The window may have put a fresh preview control in place: it mirrors too.
    if (DSPreview* preview = window_.preview()) preview->SetMirrored(mnuViewMirror->isChecked());
    if (large_) large_->SetSnapEnabled(canSnap);
    FeedLargeView();
}

void ViewMenu::FeedLargeView() {
    // A closed large view is not fed; opening it again feeds it.
    if (!large_ || !large_->isVisible()) return;
    DSPreview* preview = window_.preview();
    // Black while no camera runs (between two cameras, too); the next one shows in it.
    large_->SetVideo(cameraRuns_ && preview ? preview->SecondPictures() : nullptr,
                     preview ? preview->AspectRatio() : 0.0);
}

void ViewMenu::mnuViewLarge_Click() {
    if (!cameraRuns_) return;
    if (!large_) {
        large_ = new LargeView(window_.window);
        connect(large_, &LargeView::SnapRequested, this, [this] { window_.snap(); });
        connect(large_, &LargeView::SnapSaveRequested, this, [this] { window_.snapSave(); });
        for (const QPointer<QAction>& action : sharedKeys_)
            if (action) large_->addAction(action);
    }
    large_->SetSnapEnabled(canSnap_);
    large_->show();
    large_->raise();
    large_->activateWindow();
    FeedLargeView();
}

void ViewMenu::mnuViewMirror_Click() {
    // The item has changed its check mark itself.
    const bool mirrored = mnuViewMirror->isChecked();
    if (DSPreview* preview = window_.preview()) preview->SetMirrored(mirrored);
    QString error;
    if (!ViewMemory::RememberMirrored(mirrored, error) && window_.message) {
        window_.message(QStringLiteral("The view settings could not be saved:\r\n\r\n") + error);
    }
}

void ViewMenu::ShareKey(QAction* action) {
    sharedKeys_.emplace_back(action);
    // An action's key works in every window the action is added to, and follows the
    // action's enabled state there.
    if (large_) large_->addAction(action);
}

void ViewMenu::CloseLargeView() {
    if (large_) large_->close();
}
