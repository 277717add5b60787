/*
 * Shows a modal, fixed-size picker of video input devices and leaves the outcome in two public
 * fields for the caller to read once it has closed. Each showing starts a device watch and then
 * builds the list; a change reported by the watch builds it again and puts the selection back by
 * name. The selection drives the OK button through SelectionChanged, while the button and a
 * double-click both end in accept(), which copies the selected text out. Hiding the dialog drops
 * the watch.
 */
#include "Form2.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>

#include "WindowFont.h"
#include "common/RaisedError.h"
#include "common/Twips.h"

namespace {
// Client area and controls, in twips.
constexpr double kClientWidth = 4275, kClientHeight = 5010;
constexpr double kListHeight = 4470;
constexpr double kButtonTop = 4560, kButtonWidth = 855, kButtonHeight = 375;
constexpr double kOkLeft = 2220, kCancelLeft = 3300;
}  // namespace

Form2::Form2(MediaServicesPtr media, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      media_(std::move(media)) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Add new camera"));
    setFont(WindowFont::Tahoma9());
    setModal(true);

    // A twip is 1/1440 inch, so at 96 dpi a pixel is 15 twips and the client area of 4275 by 5010
    // comes to 285 by 334 pixels.
    const auto px = [this](double twips) { return Twips::ToPixelsX(twips, this); };
    const auto py = [this](double twips) { return Twips::ToPixelsY(twips, this); };

    lstFilters = new QListWidget(this);
    lstFilters->setObjectName(QStringLiteral("lstFilters"));
    lstFilters->setSelectionMode(QAbstractItemView::SingleSelection);
    lstFilters->setGeometry(0, 0, px(kClientWidth), py(kListHeight));

    cmdOk = new QPushButton(QStringLiteral("Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setGeometry(px(kOkLeft), py(kButtonTop), px(kButtonWidth), py(kButtonHeight));
    cmdOk->setDefault(true);
    cmdOk->setEnabled(false);

    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(px(kCancelLeft), py(kButtonTop), px(kButtonWidth), py(kButtonHeight));

    setTabOrder(lstFilters, cmdOk);
    setTabOrder(cmdOk, cmdCancel);
    setFixedSize(px(kClientWidth), py(kClientHeight));

    connect(lstFilters, &QListWidget::itemSelectionChanged, this, &Form2::SelectionChanged);
    // The first click of the pair has already selected the entry, so accept() finds it in
    // selectedItems().
    connect(lstFilters, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (item) accept();
    });
    connect(cmdOk, &QPushButton::clicked, this, &Form2::accept);
    connect(cmdCancel, &QPushButton::clicked, this, &Form2::reject);
}

void Form2::accept() {
    const QList<QListWidgetItem*> selected = lstFilters->selectedItems();
    if (selected.isEmpty()) return;  // OK needs a selected entry
    // Both fields are set before QDialog::accept(), which hides the dialog and lets a waiting
    // exec() return. The focus goes back to the list because the same object is shown again later.
    Oked = true;
    CameraName = selected.front()->text();
    lstFilters->setFocus();
    QDialog::accept();
}

void Form2::reject() {
    Oked = false;
    lstFilters->setFocus();
    QDialog::reject();
}

void Form2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window coming back from being minimised is not a new showing.
    if (event->spontaneous()) return;
    // Followed from before the list is made, so no arrival falls between.
    watch_ = media_->CreateDeviceWatch(DeviceWatch::Follows::AllDevices);
    // Without a watch the dialog still works; its list is then built only when it is shown.
    if (watch_) connect(watch_.get(), &DeviceWatch::Changed, this, &Form2::FollowDevices);
    Refill();
}

void Form2::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Minimising sends a spontaneous hide. The watch must survive it, because the show event on
    // restoring returns early and makes no new one.
    if (!event->spontaneous()) watch_.reset();
}

// Entries are known by their text alone, so of two devices with the same name the first takes the
// selection. If the name has gone, what Refill() left stands: nothing selected, or the only
// remaining device.
void Form2::FollowDevices() {
    const QList<QListWidgetItem*> selected = lstFilters->selectedItems();
    const QString name = selected.isEmpty() ? QString() : selected.front()->text();
    Refill();
    if (name.isEmpty()) return;
    for (int i = 0; i < lstFilters->count(); ++i) {
        if (lstFilters->item(i)->text() == name) {
            lstFilters->setCurrentRow(i);
            lstFilters->item(i)->setSelected(true);
            return;
        }
    }
}

void Form2::closeEvent(QCloseEvent* event) {
    if (event->spontaneous()) {
        // The user's close box or Alt+F4: the dialog only hides and stays for next time.
        event->ignore();
        reject();
        return;
    }
    // A close() called by the program is let through and leaves Oked and CameraName as they were.
    event->accept();
}

void Form2::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (!isMinimized()) lstFilters->resize(width(), lstFilters->height());
}

void Form2::Refill() {
    lstFilters->clear();
    std::vector<DeviceItem> devices;
    try {
        std::unique_ptr<DeviceEnumerator> enumerator = media_->CreateDeviceEnumerator();
        devices = enumerator->CreateClassEnumerator(
            QString::fromLatin1(DeviceEnumerator::kVideoInputDeviceCategory));
    } catch (const RaisedError&) {
        // The enumeration failed: no device can be offered, the list stays empty.
        devices.clear();
    }
    for (const DeviceItem& device : devices) AddSorted(device.Name);
    lstFilters->clearSelection();
    lstFilters->setCurrentItem(nullptr);
    cmdOk->setEnabled(false);
    // A lone device is preselected. Selecting it emits itemSelectionChanged, so SelectionChanged
    // has enabled OK before setFocus() is called.
    if (lstFilters->count() == 1) {
        lstFilters->item(0)->setSelected(true);
        lstFilters->setCurrentRow(0);
        cmdOk->setFocus();
    }
}

void Form2::AddSorted(const QString& name) {
    // Alphabetical without regard to letter case; names equal but for case keep a
    // fixed order, and equal names follow one another.
    const auto before = [](const QString& a, const QString& b) {
        const int byLetters = QString::compare(a, b, Qt::CaseInsensitive);
        return byLetters != 0 ? byLetters < 0 : QString::compare(a, b) < 0;
    };
    int row = lstFilters->count();
    for (int i = 0; i < lstFilters->count(); ++i) {
        // The new name goes in front of the first entry that sorts strictly after it, or at the
        // end. Adding "cam b" to "cam A", "Cam B", "Cam C" passes "Cam B", since lower case sorts
        // later when the letters match, and stops at "Cam C": row 2.
        if (before(name, lstFilters->item(i)->text())) {
            row = i;
            break;
        }
    }
    lstFilters->insertItem(row, name);
}

void Form2::SelectionChanged() {
    cmdOk->setEnabled(!lstFilters->selectedItems().isEmpty());
}
