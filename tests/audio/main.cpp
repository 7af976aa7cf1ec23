#include "audio/GStreamerInit.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

// The repeat runs on QtCore timers, which need an application object on the test thread. Some
// tests build pipelines of their own before any player has started GStreamer.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    kb::initGStreamer();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
