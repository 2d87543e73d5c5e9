/*
 * Decides which processes' audio to capture and brings the capture registry in line with that
 * choice. A pass lists audio sessions (all-except mode) or takes the window's process (window
 * mode). It rebuilds the pid-to-parent and pid-to-lowercase-name tables from a snapshot of only
 * the lineages it will walk, and computes the wanted pid set. reconcile then stops captures that
 * are no longer wanted and sets up new ones. The registry is read and changed under registry_lock;
 * refresh_thread repeats the pass forever.
 */
#include "app_audio/selection.hpp"

namespace app_audio {

// Only the 26 ASCII capitals change; every other byte, including bytes of multi-byte characters,
// is copied as it is, so "PLAYER.EXE" becomes "player.exe".
std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Both maps are emptied first, so a failed snapshot (nullopt) leaves no ancestry and no names, and
// every walk then stops at its start; with a duplicate pid the later entry wins.
void ProcessTables::rebuild(const std::optional<std::vector<ProcessEntry>>& snapshot) {
    parent.clear();
    name.clear();
    if (!snapshot) {
        return;
    }
    for (const ProcessEntry& entry : *snapshot) {
        parent[entry.pid] = entry.parent_pid;
        name[entry.pid] = lower_ascii(entry.exe_name);
    }
}

// True if target is start itself or one of its ancestors. The walk ends with false at a pid
// missing from the table, a process listed as its own parent, a parent of 0, or after 63 steps up,
// so at most 64 pids are compared and a cycle cannot loop forever.
bool walk_matches(const std::map<std::uint32_t, std::uint32_t>& parent, std::uint32_t start,
                  std::uint32_t target) {
    constexpr int max_steps = 63;
    std::uint32_t p = start;
    for (int steps = 0;; ++steps) {
        if (p == target) {
            return true;
        }
        const auto it = parent.find(p);
        if (it == parent.end() || it->second == p || steps == max_steps) {
            return false;
        }
        p = it->second;
        if (p == 0) {
            return false;
        }
    }
}

// Expects a name already lowercased by lower_ascii; it matches if any entry of
// EXCLUDED_EXE_PREFIXES begins it.
bool has_excluded_prefix(std::string_view lower_name) {
    for (std::string_view prefix : EXCLUDED_EXE_PREFIXES) {
        if (lower_name.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

// Window mode: the window's process is wanted unless it is the reference process or descends from
// it; with reference 0 it is always wanted.
std::set<std::uint32_t> wanted_for_window(const ProcessTables& tables, std::uint32_t window_pid,
                                          std::uint32_t reference_pid) {
    if (reference_pid != 0 && walk_matches(tables.parent, window_pid, reference_pid)) {
        return {};
    }
    return {window_pid};
}

namespace {

// A pid is left out if it is this program's own process, the reference or a descendant of it, an
// ancestor of the reference, or a process whose known name starts with an excluded prefix; a pid
// missing from the name table is never excluded by name.
bool excluded(const ProcessTables& tables, std::uint32_t pid, std::uint32_t own_pid,
              std::uint32_t reference_pid) {
    if (pid == own_pid) {
        return true;
    }
    if (walk_matches(tables.parent, pid, reference_pid)) {
        return true;
    }
    if (reference_pid != 0 && walk_matches(tables.parent, reference_pid, pid)) {
        return true;
    }
    const auto name = tables.name.find(pid);
    return name != tables.name.end() && !name->second.empty() && has_excluded_prefix(name->second);
}

}  // namespace

// Session pids go into a set, so duplicates merge, and are filtered by excluded. Any candidate
// with another candidate among its ancestors is then dropped, so only the topmost of each chain
// stays: candidates 200 and 201, where 201's parent is 200, give {200}. The pair loop costs n
// squared walks.
std::set<std::uint32_t> wanted_all_except(const ProcessTables& tables,
                                          const std::optional<std::vector<AudioSession>>& sessions,
                                          std::uint32_t own_pid, std::uint32_t reference_pid) {
    std::set<std::uint32_t> session_pids;
    if (sessions) {
        for (const AudioSession& session : *sessions) {
            // System-sounds sessions, expired sessions and pid 0 never become candidates.
            if (session.system_sounds || session.state == SessionState::expired || session.pid == 0) {
                continue;
            }
            session_pids.insert(session.pid);
        }
    }
    std::set<std::uint32_t> candidates;
    for (std::uint32_t pid : session_pids) {
        if (!excluded(tables, pid, own_pid, reference_pid)) {
            candidates.insert(pid);
        }
    }
    std::set<std::uint32_t> wanted;
    for (std::uint32_t pid : candidates) {
        bool below_other = false;
        for (std::uint32_t other : candidates) {
            if (other != pid && walk_matches(tables.parent, pid, other)) {
                below_other = true;
                break;
            }
        }
        if (!below_other) {
            wanted.insert(pid);
        }
    }
    return wanted;
}

void reconcile(RefreshContext& context, const std::set<std::uint32_t>& wanted) {
    // Unwanted captures are moved out under the lock and destroyed only after it is released, so
    // stopping their threads never holds up another thread waiting for registry_lock.
    std::vector<std::unique_ptr<Capture>> removed;
    {
        std::lock_guard lock(context.registry_lock);
        for (auto it = context.registry.begin(); it != context.registry.end();) {
            if (wanted.contains(it->first)) {
                ++it;
                continue;
            }
            removed.push_back(std::move(it->second));
            it = context.registry.erase(it);
        }
    }
    // Every removed capture thread is told to end before the first is joined, so that they end together.
    for (const auto& capture : removed) {
        capture->request_stop();
    }
    removed.clear();  // stop (joins its thread), then free, in ascending order

    // New captures are set up without the lock and inserted only if set_up succeeds; a failed pid
    // stays out and is tried again on the next pass. The std::set order makes set-up ascending by
    // pid.
    for (std::uint32_t pid : wanted) {
        if (context.registry.contains(pid)) {  // only this pass changes the registry
            continue;
        }
        auto capture = std::make_unique<Capture>(context.platform, pid);
        if (capture->set_up()) {
            std::lock_guard lock(context.registry_lock);
            context.registry.emplace(pid, std::move(capture));
        }
    }
}

// In all-except mode a failed session listing returns before anything changes, so every capture is
// kept; a failed process snapshot still goes ahead, with empty tables.
void refresh_captures(RefreshContext& context) {
    // The tables need only the lineages that the selection walks up: from the window's process, or from every
    // session's process and from the reference process. So the sessions are listed first.
    std::set<std::uint32_t> wanted;
    if (context.all_except) {
        const std::optional<std::vector<AudioSession>> sessions = context.platform.audio_sessions();
        if (!sessions) {
            return;  // the sessions could not be listed: that says nothing about who still plays
        }
        std::set<std::uint32_t> lineages = {context.reference_pid};
        for (const AudioSession& session : *sessions) {
            lineages.insert(session.pid);
        }
        // The reference may be 0 (none) and a session may carry pid 0; neither is a lineage to
        // request.
        lineages.erase(0);
        context.tables.rebuild(context.platform.process_snapshot(lineages));
        wanted = wanted_all_except(context.tables, sessions, context.platform.current_process_id(),
                                   context.reference_pid);
    } else {
        context.tables.rebuild(context.platform.process_snapshot({context.window_pid}));
        wanted = wanted_for_window(context.tables, context.window_pid, context.reference_pid);
    }
    reconcile(context, wanted);
}

// Never returns. The first pass comes two seconds after start, and each later one two seconds
// after the previous pass ends, so the period grows by the pass's own running time.
void refresh_thread(RefreshContext& context) {
    context.platform.thread_started();
    for (;;) {
        context.platform.sleep_ms(2000);
        refresh_captures(context);
    }
}

}  // namespace app_audio
