/*
 * Checks the Windows services the platform builds on against the live system: the process
 * snapshot, blocking pipe reads, window ownership lookups and audio session enumeration. The
 * snapshot test starts a real child to find in the list, and the read test drains a pipe whose
 * writer is already closed. The session test only requires that enumeration return quietly and
 * that any session it lists is plausible.
 */
#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <vector>

#include "audio_sessions.hpp"
#include "child_program.hpp"
#include "framework/unique_handle.hpp"
#include "process_snapshot.hpp"
#include "win_platform.hpp"

namespace app_audio::win {
namespace {

TEST(ProcessSnapshotTest, ListsProcessesWithTheirParentsAndNames) {
    // A suspended child of ours: its entry must name this process as its parent.
    const std::wstring path = testing::program_path();
    std::wstring command_line = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Suspended, so the child appears in the snapshot without running anything; no handles are
    // inherited.
    ASSERT_TRUE(CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                               CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info));
    fw::UniqueHandle child(info.hProcess);
    fw::UniqueHandle child_thread(info.hThread);

    const auto entries = take_process_snapshot();
    // Killed before any ASSERT, which would return early and leave the child alive.
    TerminateProcess(child.get(), 99);
    WaitForSingleObject(child.get(), 10000);

    ASSERT_TRUE(entries.has_value());
    const auto find = [&](DWORD pid) {
        return std::find_if(entries->begin(), entries->end(), [&](const auto& e) { return e.pid == pid; });
    };
    const auto self = find(GetCurrentProcessId());
    ASSERT_NE(self, entries->end());
    EXPECT_EQ(self->exe_name, "app_audio_win32_tests.exe");
    const auto started = find(info.dwProcessId);
    ASSERT_NE(started, entries->end());
    EXPECT_EQ(started->parent_pid, GetCurrentProcessId());
    EXPECT_EQ(started->exe_name, "quibly-app-audio.exe");
}

TEST(StandardInputTest, ReadsPiecesUntilTheWriterCloses) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    // A 4096-byte buffer takes all 1000 bytes, so the write completes without a reader, and
    // closing the writer lets reading reach the end.
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 4096));
    fw::UniqueHandle reader(read_end);
    fw::UniqueHandle writer(write_end);
    const std::vector<char> payload(1000, 'x');
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer.get(), payload.data(), 1000, &written, nullptr));
    writer.reset();

    char buffer[256];
    std::int64_t total = 0;
    std::int64_t got = 0;
    // At most 256 bytes a read, for example 256 + 256 + 256 + 232 = 1000, then a result of 0 or
    // less.
    while ((got = read_piece(reader.get(), buffer, sizeof buffer)) > 0) {
        EXPECT_LE(got, 256);
        total += got;
    }
    EXPECT_EQ(total, 1000);
    EXPECT_LE(got, 0);  // the end of a pipe: an empty read or a failing one, both end the watcher
}

TEST(StandardInputTest, AFailingReadIsNegative) {
    char buffer[256];
    EXPECT_LT(read_piece(INVALID_HANDLE_VALUE, buffer, sizeof buffer), 0);
}

TEST(WindowOwnerTest, AHandleThatNamesNoWindowHasNoOwner) {
    WinPlatform platform;
    for (std::uint64_t handle :
         {std::uint64_t{0}, testing::destroyed_window_handle(), std::uint64_t{0x7fff0000}}) {
        EXPECT_EQ(platform.window_process_id(handle), 0u) << handle;
    }
}

TEST(AudioSessionsTest, EnumerationRunsWithoutSoundHardware) {
    // Without sound hardware (and under Wine, which lacks session enumeration) every level fails; the
    // failures must be skipped quietly, with every COM reference released.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const auto sessions = enumerate_audio_sessions();
    if (sessions) {
        for (const AudioSession& session : *sessions) {
            // A listed session must carry a process id, be the system sounds session, or have
            // expired.
            EXPECT_TRUE(session.pid != 0 || session.system_sounds || session.state == SessionState::expired);
        }
    }
    CoUninitialize();
}

}  // namespace
}  // namespace app_audio::win
