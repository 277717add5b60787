#pragma once

#include "MessagePresenter.h"

// The program's messages as Qt message boxes titled "Quensel".
class MessageBoxPresenter : public MessagePresenter {
  public:
    static constexpr const char* kTitle = "Quensel";

    void Show(QWidget* owner, const QString& text, Icon icon) override;
};
