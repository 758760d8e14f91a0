#include "lua/LuaCollector.h"
#include "tests/support/HeadlessEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>

// Every test binary runs headless with its own configuration folder, never the user's.
int main(int argc, char** argv)
{
    HeadlessEnvironment environment;
    QApplication app(argc, argv);
    // Steps take back the Lua state from its collection as soon as it is over, so that tests count
    // steps exactly; tests of the steps skipped meanwhile hold the collection.
    LuaCollector::setPatientForTest(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
