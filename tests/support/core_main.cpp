#include "support/test_environment.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Tests of the core run their coroutines on a real Qt event loop.
int main(int argc, char** argv) {
    portico::test::prepareTestEnvironment();
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
