/*
 * Builds a new message box for each message and blocks in the box's own event loop until the user
 * has closed it.
 */
#include "MessageBoxPresenter.h"

#include <QMessageBox>

void MessageBoxPresenter::Show(QWidget* owner, const QString& text, Icon icon) {
    QMessageBox box(icon == Icon::Information ? QMessageBox::Information : QMessageBox::NoIcon,
                    QString::fromLatin1(kTitle),
                    QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")),
                    QMessageBox::Ok, owner);
    // Names are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
