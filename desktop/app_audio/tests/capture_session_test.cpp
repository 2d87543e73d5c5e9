#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "desktop/capture_session.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;

class ResourceFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() /
            ("capture-session-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(ResourceFolder, HelperPathFindsAnyEntryOfTheName) {
    EXPECT_EQ(helper_path_in(std::nullopt), std::nullopt);
    EXPECT_EQ(helper_path_in(folder_), std::nullopt);

    const fs::path program = folder_ / capture_program_file_name();
    fs::create_symlink(folder_ / "nowhere", program);  // a dangling link is not found
    EXPECT_EQ(helper_path_in(folder_), std::nullopt);
    fs::remove(program);

    std::ofstream(program) << "#!/bin/sh\n";
    EXPECT_EQ(helper_path_in(folder_), program);
    fs::remove(program);

    fs::create_directory(program);  // a directory of that name counts as found
    EXPECT_EQ(helper_path_in(folder_), program);
}

TEST(StopCapture, NothingRunningOnlyMovesTheCounter) {
    const std::uint64_t before = CAPTURE_GENERATION.load();
    stop_capture();
    stop_capture();
    EXPECT_EQ(CAPTURE_GENERATION.load(), before + 2);
    EXPECT_FALSE(CAPTURE.lock()->has_value());
}

class RecordingChild : public CaptureChild {
  public:
    RecordingChild(std::promise<std::thread::id>& reaped, bool& input_closed)
        : reaped_(reaped), input_closed_(input_closed) {}
    void close_standard_input() override { input_closed_ = true; }
    void reap() override { reaped_.set_value(std::this_thread::get_id()); }

  private:
    std::promise<std::thread::id>& reaped_;
    bool& input_closed_;
};

TEST(StopCapture, ClosesInputAndReapsOnAnotherThread) {
    std::promise<std::thread::id> reaped;
    bool input_closed = false;
    CAPTURE.lock()->emplace(CaptureSession{std::make_unique<RecordingChild>(reaped, input_closed)});
    const std::uint64_t before = CAPTURE_GENERATION.load();

    stop_capture();

    EXPECT_EQ(CAPTURE_GENERATION.load(), before + 1);
    EXPECT_TRUE(input_closed);
    EXPECT_FALSE(CAPTURE.lock()->has_value());
    auto reaper = reaped.get_future();
    ASSERT_EQ(reaper.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(reaper.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace desktop
