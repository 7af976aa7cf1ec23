#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

// The repeat runs on QtCore timers, which need an application object on the test thread.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
