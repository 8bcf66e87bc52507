#include "support/test_environment.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widget tests need a QApplication; the offscreen platform keeps them headless.
int main(int argc, char** argv) {
    portico::test::prepareTestEnvironment();
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
