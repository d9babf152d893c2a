// The queue server's test fixture: a QueueRig built before each test.
#pragma once

#include <gtest/gtest.h>

#include "display/rqm/tests/queue_rig.h"

namespace rqm::testing {

class QueueServerTest : public ::testing::Test, public QueueRig {
protected:
    void SetUp() override { build(QueueSetup{}); }
    void TearDown() override { teardown(); }
    void build(const QueueSetup& setup) { ASSERT_TRUE(rigBuild(setup)); }
};

}  // namespace rqm::testing
