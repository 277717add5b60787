/*
 * Builds a modal-style list of capture formats in which a row number is the index into the vector
 * the caller passed. The dialog keeps no formats of its own, so the caller maps the selected row
 * back to its vector, which must be unchanged by then.
 */
#include "PinFormatDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

PinFormatDialog::PinFormatDialog(const QString& cameraName,
                                 const std::vector<CaptureFormat>& formats, int current,
                                 QWidget* parent)
    : QDialog(parent), list_(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("%1 - Capture format").arg(cameraName));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Pixel format, frame size and frame rate:"), this));
    for (const CaptureFormat& format : formats) list_->addItem(format.Describe());
    // Has to follow the filling of the list: the index is checked against the row count, and an
    // empty list would refuse every one.
    SelectIndex(current);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click first makes the row current, then closes the dialog as OK does.
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(360, 300);
}

// Tells the row whichever way the dialog was closed, so the caller checks for acceptance first.
int PinFormatDialog::SelectedIndex() const {
    return list_->currentRow();
}

// An index out of range, such as -1 for an unknown current format, leaves the selection as it is.
void PinFormatDialog::SelectIndex(int index) {
    if (index >= 0 && index < list_->count()) list_->setCurrentRow(index);
}
