#pragma once

#include <QApplication>
#include <QByteArray>
#include <memory>

// The application object every fuzz target runs in, on Qt's offscreen platform. Made
// once, on the first input, and kept for the whole run as libFuzzer expects.
inline QApplication& FuzzApplication() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static const std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    return *app;
}
