// A bare Qt Widgets window: prints "window shown" once its first paint is done and ends.
// The start-up time of Qt itself, for bench/preview_process.sh to compare against.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class Window : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        if (shown_) return;
        shown_ = true;
        std::fprintf(stderr, "window shown\n");
        QTimer::singleShot(0, qApp, &QApplication::quit);
    }

  private:
    bool shown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window window;
    window.resize(640, 480);
    window.show();
    return QApplication::exec();
}
