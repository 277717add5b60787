#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>
#include <vector>

#include "app/MessagePresenter.h"

// Records the messages the window shows instead of showing them, with what the window
// looked like at that moment.
class RecordingPresenter : public MessagePresenter {
  public:
    struct Shown {
        QString text;
        Icon icon;
        Qt::CursorShape cursor;
    };

    void Show(QWidget* owner, const QString& text, Icon icon) override {
        shown.push_back({text, icon, owner ? owner->cursor().shape() : Qt::ArrowCursor});
        if (onShow) onShow();
    }

    QStringList Texts() const {
        QStringList texts;
        for (const Shown& s : shown) texts.push_back(s.text);
        return texts;
    }

    std::vector<Shown> shown;
    std::function<void()> onShow;
};
