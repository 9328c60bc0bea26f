#pragma once

#include "platform/runtime/qt/QtMainLoop.h"
#include "testing/harness/SoundServer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavvik {

// What the tests of the core against the test sound server share: Qt's main
// loop for the model and the server (its clients' environment set), from
// what ctest names. Main thread only.
class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        server_ = SoundServer::fromEnvironment(error);
        ASSERT_TRUE(server_) << error;
    }

    QtMainLoop loop_;
    std::optional<SoundServer> server_;
};

} // namespace tavvik
