#pragma once

#include <functional>

class QWidget;

// Shows the hourglass over a window for as long as a command runs, and when the command
// ends, whatever way, runs `restore` and puts the default pointer back.
class BusyGuard {
  public:
    BusyGuard(QWidget* window, std::function<void()> restore);
    ~BusyGuard();
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

  private:
    QWidget* window_;
    std::function<void()> restore_;
};
