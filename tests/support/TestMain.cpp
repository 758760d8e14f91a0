#include "tests/support/HeadlessEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>

// Every test binary runs headless with its own configuration folder, never the user's.
int main(int argc, char** argv)
{
    HeadlessEnvironment environment;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
