#pragma once

// Adding a camera as a user does: "Add new camera..." opens the chooser, the camera named
// is picked and OK pressed.

#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "app/Form1.h"
#include "app/Form2.h"

namespace testsupport {

// Gives what the chooser offered, in its order.
inline QStringList AddCameraThroughChooser(Form1& form, const QString& name) {
    QStringList offered;
    QTimer::singleShot(0, &form, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(form.Chooser() && form.Chooser()->isVisible(), 5000);
        Form2& chooser = *form.Chooser();
        for (int i = 0; i < chooser.lstFilters->count(); ++i)
            offered.push_back(chooser.lstFilters->item(i)->text());
        chooser.lstFilters->setCurrentRow(offered.indexOf(name));
        chooser.cmdOk->click();
    });
    form.mnuCamerasAddNew->trigger();
    return offered;
}

}  // namespace testsupport
