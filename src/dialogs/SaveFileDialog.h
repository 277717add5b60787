#pragma once

#include <QFileDialog>

// Qt's own (non-native) save dialog, which can also refuse a name whose directory
// does not exist: it then says so and stays open, as the platform's dialog does.
class SaveFileDialog : public QFileDialog {
    Q_OBJECT

  public:
    SaveFileDialog(QWidget* parent, bool pathMustExist);

    // The message shown for a name whose directory does not exist.
    static QString PathMissingText(const QString& path);

  public Q_SLOTS:
    void accept() override;

  private:
    bool pathMustExist_;
};
