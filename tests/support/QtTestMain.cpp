#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// Tests run without a display: Qt's offscreen platform unless told otherwise.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
