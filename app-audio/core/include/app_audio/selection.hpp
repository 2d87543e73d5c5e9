#pragma once

// Which processes are captured: process tables, the ancestor walk, window and all-except selection, and the
// refresh pass that reconciles the capture registry with the wanted set.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_audio/capture.hpp"
#include "app_audio/platform.hpp"

namespace app_audio {

struct ProcessTables {
    std::map<std::uint32_t, std::uint32_t> parent;  // pid -> parent pid
    std::map<std::uint32_t, std::string> name;      // pid -> lower-cased executable name

    // Rebuild from a snapshot (empty tables for std::nullopt).
    void rebuild(const std::optional<std::vector<ProcessEntry>>& snapshot);
};

// Executable-name prefixes never captured in all-except mode, in the order they are tried.
inline constexpr std::array<std::string_view, 10> EXCLUDED_EXE_PREFIXES = {
    "steelseries", "sonar",   "voicemeeter", "vbaudio",      "audiorepeater",
    "nahimic",     "fxsound", "soundswitch", "equalizerapo", "peace"};

// ASCII lower-casing, one byte at a time.
std::string lower_ascii(std::string_view text);

// True when `target` is `start` or one of its first 63 ancestors in `parent`.
bool walk_matches(const std::map<std::uint32_t, std::uint32_t>& parent, std::uint32_t start,
                  std::uint32_t target);

// True when a lower-cased name begins with one of EXCLUDED_EXE_PREFIXES.
bool has_excluded_prefix(std::string_view lower_name);

// Window mode: {window_pid} unless the window lies in the reference process's tree (reference 0: always).
std::set<std::uint32_t> wanted_for_window(const ProcessTables& tables, std::uint32_t window_pid,
                                          std::uint32_t reference_pid);

// All-except mode: session owners minus the four exclusions, then only the top-most of each tree.
std::set<std::uint32_t> wanted_all_except(const ProcessTables& tables,
                                          const std::optional<std::vector<AudioSession>>& sessions,
                                          std::uint32_t own_pid, std::uint32_t reference_pid);

// What one selection pass works on; all objects live in the start-up for the life of the process.
struct RefreshContext {
    Platform& platform;
    ProcessTables& tables;
    const bool& all_except;
    const std::uint32_t& reference_pid;
    const std::uint32_t& window_pid;
    std::mutex& registry_lock;
    CaptureRegistry& registry;
};

// One pass: rebuild the tables (from the lineages the selection walks: the window's process, or the sessions'
// processes and the reference process, so all-except mode lists the sessions first), compute the wanted set
// and reconcile the registry with it. In all-except mode a pass whose session listing fails changes nothing:
// the captures it has stay.
void refresh_captures(RefreshContext& context);

// Reconcile only (the last step of a pass); exposed for tests. Removes the unwanted captures (ascending) and
// stops them all, then sets up the missing ones (ascending). The registry lock is held only to take entries
// out and put them in: the mixer never waits for a capture thread to end or for an activation. Passes never
// overlap, so the registry changes only here.
void reconcile(RefreshContext& context, const std::set<std::uint32_t>& wanted);

// Body of the refresh thread: forever sleep 2000 ms, then one pass.
[[noreturn]] void refresh_thread(RefreshContext& context);

}  // namespace app_audio
