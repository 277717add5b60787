#pragma once

#include <QString>
#include <memory>

class QWidget;

// Shows the program's messages: modal, an OK button only, the program's name as the
// title. Texts separate their lines with CR LF pairs. Tests put a recorder in its place.
class MessagePresenter {
  public:
    enum class Icon { None, Information };

    virtual ~MessagePresenter() = default;
    // Returns when the user has closed the message.
    virtual void Show(QWidget* owner, const QString& text, Icon icon) = 0;
};
using MessagePresenterPtr = std::shared_ptr<MessagePresenter>;
