/*
 * Lists capture formats in sorted order and translates between the rows shown and the caller's
 * indices. order_ holds that mapping, is filled once in the constructor and serves both
 * directions.
 */
#include "PinFormatDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

PinFormatDialog::PinFormatDialog(const QString& cameraName,
                                 const std::vector<CaptureFormat>& formats, int current,
                                 QWidget* parent)
    : QDialog(parent), list_(new QListWidget(this)) {
    setWindowTitle(QStringLiteral("%1 - Capture format").arg(cameraName));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Pixel format, frame size and frame rate:"), this));
    for (size_t i = 0; i < formats.size(); ++i) order_.push_back(static_cast<int>(i));
    // Sorts indices, not formats; being stable, it keeps equal formats in the caller's order.
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
        return CaptureFormat::ListsBefore(formats[size_t(a)], formats[size_t(b)]);
    });
    for (int index : order_) list_->addItem(formats[size_t(index)].Caption());
    // Needs the rows and order_ to be in place already.
    SelectIndex(current);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(360, 300);
}

int PinFormatDialog::SelectedIndex() const {
    const int row = list_->currentRow();
    // With order_ {2, 0, 1}, row 0 gives index 2.
    return row >= 0 && row < static_cast<int>(order_.size()) ? order_[size_t(row)] : -1;
}

void PinFormatDialog::SelectIndex(int index) {
    const auto at = std::find(order_.begin(), order_.end(), index);
    // An index that is not in the list, such as -1, leaves the selection unchanged.
    if (at != order_.end()) list_->setCurrentRow(static_cast<int>(at - order_.begin()));
}
