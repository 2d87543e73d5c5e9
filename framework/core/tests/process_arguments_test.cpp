#include "framework/process_arguments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The test runner keeps the arguments main received, before it takes its own flags out of them: the list read
// from the system must be exactly that, argument 0 (this binary) and the runner's flags included.
TEST(ProcessArguments, AreTheArgumentsMainReceived) {
    const std::vector<std::string> arguments = fw::process_arguments();
    EXPECT_EQ(arguments, testing::internal::GetArgvs());
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments.front().find("framework_core_tests"), std::string::npos) << arguments.front();
}

}  // namespace
