/*
 * Runs the registered tests inside one themed application.
 */
#include "diseno/diseno_pos.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform when constructed; a non-empty value is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication aplicacion(argc, argv);
    quindora::temaPOS().instalar(aplicacion);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
