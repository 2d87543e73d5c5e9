// Built with a web app origin text that does not parse: the context build must stop through the
// unrecoverable-failure path, after writing the failure report.
#include <gtest/gtest.h>

#include "desktop/app_context.hpp"
#include "framework/failure.hpp"

namespace {

TEST(ContextBuildFailure, AnOriginTextThatDoesNotParseIsFatal) {
    ::testing::internal::CaptureStderr();
    bool failed = false;
    try {
        (void)desktop::context_thread_body(desktop::AssetTable{});
    } catch (const fw::Failure& failure) {
        failed = true;
        EXPECT_NE(std::string(failure.what()).find("invalid web app origin URL"), std::string::npos);
    }
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed);
    EXPECT_NE(report.find("invalid web app origin URL \"https://a^b/\""), std::string::npos) << report;
}

}  // namespace
