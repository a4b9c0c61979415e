// The design-system tests run under the POS theme, installed once the shared
// test main has made the application.
#include "diseno/diseno_pos.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

class TemaPOS : public ::testing::Environment {
public:
    void SetUp() override { quindora::temaPOS().instalar(*static_cast<QApplication*>(QCoreApplication::instance())); }
};

[[maybe_unused]] ::testing::Environment* const tema = ::testing::AddGlobalTestEnvironment(new TemaPOS);

}  // namespace
