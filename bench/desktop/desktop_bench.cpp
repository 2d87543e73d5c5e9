// The desktop program beside a bare reference, in one run: the end-to-end build of chorvo-desktop (the
// shipped program whose web app origin is this benchmark's local server) and desktop_bare_host (a bare GTK +
// WebKitGTK window with one isolated-world script message handler and evaluate_javascript) load the same page
// under one private Xvfb, one program at a time, in turns (A, B, A, B, ...). Each session of a program
// measures:
// - start-up: from exec to the page's load event (reported to this server);
// - PSS: the proportional set size of the program's whole process tree (web processes included) 1 s after
// load;
// - command round trip: sequential calls of a command answered at once (the app's version query; the
//   bare host's echo), after 100 for warming up;
// - large commands: sequential calls whose request and answer each carry a text of 100,000 and of 1,000,000
//   characters (the desktop program's path.basename of a name without separators, which answers the name; the
//   bare host's echo), after 5 for warming up; besides their p50, the cost per byte is the p50 of the 1 MB
//   calls less that of the 100 KB calls, over the 900,000 characters between them;
// - events: the PCM stand-in beside the program (pcm_source, started through the program's own path: the
//   app-audio bridge; the bare host reads it the same way) writes 7,680-byte blocks at 50, 500 and 5,000 a
//   second, which reach the page as 10,240 Base64 characters each; the page reads each block's send time and
//   number from its text and records the latency and losses, while this program reads the CPU time (user +
//   system) of the whole tree and of the main process alone.
// The page is served with COOP/COEP headers so that its clock can run at full resolution; the page's clock is
// tied to this program's (CLOCK_MONOTONIC) by the fetch of /clock with the shortest round trip.
//
//   desktop_bench [--rounds N] [--seconds S] [--round-trips N]
//   (defaults: 5 rounds, 5 s per rate and 10 s at 50/s, 1,000 round trips per session)

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_harness.hpp"

namespace {

using namespace fw::e2e;
using nlohmann::json;

constexpr int kRates[] = {50, 500, 5000};

// Sizes of the large commands' texts, and the calls measured of each per session.
struct LargeCommands {
    int size;
    int calls;
};
constexpr LargeCommands kLargeCommands[] = {{100'000, 100}, {1'000'000, 30}};

// ---- processes ----

struct ProcStat {
    pid_t parent = 0;
    double cpu_seconds = 0;  // user + system, all threads
};

std::optional<ProcStat> read_stat(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(file, text)) {
        return std::nullopt;
    }
    // After the command name in parentheses: state ppid ... utime (14) stime (15).
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value && values.size() < 14;) {
        values.push_back(value);
    }
    if (values.size() < 14) {
        return std::nullopt;
    }
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return ProcStat{static_cast<pid_t>(std::stol(values[1])),
                    static_cast<double>(std::stoull(values[11]) + std::stoull(values[12])) / ticks};
}

// The process and all its descendants that could be read, each with its stat from the one pass over /proc.
std::map<pid_t, ProcStat> process_tree(pid_t root) {
    std::map<pid_t, ProcStat> all;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
            if (pid > 0) {
                if (const std::optional<ProcStat> stat = read_stat(pid)) {
                    all[pid] = *stat;
                }
            }
        }
        closedir(proc);
    }
    std::set<pid_t> members{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, stat] : all) {
            if (members.count(stat.parent) != 0 && members.insert(pid).second) {
                grew = true;
            }
        }
    }
    std::map<pid_t, ProcStat> tree;
    for (const pid_t pid : members) {
        if (const auto known = all.find(pid); known != all.end()) {
            tree.insert(*known);
        }
    }
    return tree;
}

struct Cpu {
    double main = 0;
    double tree = 0;
};

Cpu cpu_seconds(pid_t root) {
    Cpu cpu;
    for (const auto& [pid, stat] : process_tree(root)) {
        cpu.tree += stat.cpu_seconds;
        if (pid == root) {
            cpu.main = stat.cpu_seconds;
        }
    }
    return cpu;
}

// Sum of Pss over the tree, MiB.
double pss_mib(pid_t root) {
    long kib = 0;
    for (const auto& [pid, stat] : process_tree(root)) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);) {
            if (line.rfind("Pss:", 0) == 0) {
                kib += std::atol(line.c_str() + 4);
            }
        }
    }
    return static_cast<double>(kib) / 1024.0;
}

std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

long long monotonic_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// ---- the page's instructions: a long poll at GET /next ----

class Instructions {
  public:
    void begin(std::string session) {
        std::lock_guard lock(mutex_);
        session_ = std::move(session);
        queued_.clear();
        changed_.notify_all();
    }
    void push(json instruction) {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(instruction));
        changed_.notify_all();
    }
    std::string next(const std::string& query) {
        std::unique_lock lock(mutex_);
        // A poll of an ended session (its program has gone) must not take the next session's instructions.
        const std::string session = session_;
        if (query != "session=" + session ||
            !changed_.wait_for(lock, std::chrono::seconds(2),
                               [&] { return session_ != session || !queued_.empty(); }) ||
            session_ != session) {
            return R"({"kind":"none"})";
        }
        json instruction = std::move(queued_.front());
        queued_.pop_front();
        return instruction.dump();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string session_;
    std::deque<json> queued_;
};

// ---- figures ----

// The page's reports are read leniently: a figure it could not compute is left out, never a reason to stop.
json parse(const std::string& text) {
    json value = json::parse(text, nullptr, false);
    return value.is_discarded() ? json{{"error", "not JSON: " + text.substr(0, 200)}} : value;
}

double number(const json& object, const char* key) {
    if (!object.is_object()) {
        return 0;
    }
    const auto found = object.find(key);
    return found != object.end() && found->is_number() ? found->get<double>() : 0;
}

void append_numbers(const json& values, std::vector<double>& out) {
    if (!values.is_array()) {
        return;
    }
    for (const json& value : values) {
        if (value.is_number()) {
            out.push_back(value.get<double>());
        }
    }
}

struct RateFigures {
    std::vector<double> latency_us;
    long events = 0;
    long lost = 0;
    long batches = 0;
    long dropped = 0;  // events the desktop program reported dropped to the page
    Cpu cpu;
    double wall = 0;
};

struct Figures {
    std::vector<double> startup_ms;
    std::vector<double> pss;
    std::vector<double> round_trip_us;
    std::map<int, std::vector<double>> large_us;  // by the size of the text
    std::map<int, RateFigures> rates;
    std::set<std::string> clocks;  // "isolated, resolution" as seen by the page
    int failed_sessions = 0;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p / 100.0 * values.size()));
    return values[at];
}

struct Program {
    std::string name;
    std::vector<std::string> argv;
    Figures figures;
};

class Bench {
  public:
    Bench(int seconds, int round_trips)
        : seconds_(seconds), round_trips_(round_trips), server_(DESKTOP_BENCH_PORT) {
        server_.add_header("Cross-Origin-Opener-Policy", "same-origin");
        server_.add_header("Cross-Origin-Embedder-Policy", "require-corp");
        server_.route("/next", [this](const std::string& query) { return instructions_.next(query); });
        server_.route(
            "/clock", [](const std::string&) { return std::to_string(monotonic_us()); }, "text/plain");
        page_ = read_file(DESKTOP_BENCH_PAGE);
    }

    bool session(Program& program) {
        const std::string id = std::to_string(++sessions_);
        const std::filesystem::path home = make_home();
        struct RemoveHome {
            std::filesystem::path path;
            ~RemoveHome() {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        } remove_home{home};
        const std::string rate_file = (home / "rate").string();
        const std::map<std::string, std::string> env{
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_RUNTIME_DIR", (home / "runtime").string()},
            {"DISPLAY", display_.name()},
            {"NO_AT_BRIDGE", "1"},
            {"GDK_BACKEND", "x11"},
            {"DESKTOP_BENCH_RATE_FILE", rate_file},
        };
        std::string page = page_;
        page.replace(page.find("@SESSION@"), 9, id);
        server_.page("/", page);
        instructions_.begin(id);
        session_ = id;
        Figures& figures = program.figures;

        const auto exec = std::chrono::steady_clock::now();
        Process app(program.argv, env);
        if (!server_.wait_result("loaded-" + id, std::chrono::seconds(60))) {
            return failed(
                program, app,
                "no page load within 60 s (page served " + std::to_string(server_.hits("/")) + " times)");
        }
        figures.startup_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - exec).count());
        const std::optional<std::string> ready = server_.wait_result("ready-" + id, std::chrono::seconds(30));
        if (!ready) {
            return failed(program, app, "the page did not start");
        }
        const json clock = parse(*ready);
        char seen[96];
        std::snprintf(seen, sizeof seen, "crossOriginIsolated %s, clock step %.3f ms",
                      clock.value("isolated", false) ? "true" : "false", number(clock, "resolution"));
        figures.clocks.insert(seen);

        std::this_thread::sleep_for(std::chrono::seconds(1));
        figures.pss.push_back(pss_mib(app.pid()));

        const json trips = ask({{"kind", "roundtrip"}, {"count", round_trips_}});
        if (!trips.contains("values")) {
            return failed(program, app, "round trips: " + trips.dump());
        }
        append_numbers(trips["values"], figures.round_trip_us);

        for (const LargeCommands& large : kLargeCommands) {
            const json calls = ask({{"kind", "large"}, {"size", large.size}, {"count", large.calls}});
            if (!calls.contains("values")) {
                return failed(program, app, "large commands: " + calls.dump());
            }
            append_numbers(calls["values"], figures.large_us[large.size]);
        }

        for (const int rate : kRates) {
            std::ofstream(rate_file) << rate;
            if (const json calibrated = ask({{"kind", "calibrate"}}); !calibrated.contains("offset")) {
                return failed(program, app, "calibration: " + calibrated.dump());
            }
            if (const json started = ask({{"kind", "start"}}); started.value("started", false) != true) {
                return failed(program, app, "the PCM source did not start: " + started.dump());
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
            ask({{"kind", "measure"}});
            const Cpu before = cpu_seconds(app.pid());
            const auto begin = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(rate == 50 ? 2 * seconds_ : seconds_));
            const Cpu after = cpu_seconds(app.pid());
            const auto end = std::chrono::steady_clock::now();
            // The source stops writing, so that a program that fell behind catches up: the page reports once
            // it has taken every block sent in the window (their latencies tell how far behind it was).
            std::ofstream(rate_file) << 0;
            const json report = ask({{"kind", "report"}});
            ask({{"kind", "stop"}});
            if (!report.contains("latencies")) {
                return failed(program, app, "events at " + std::to_string(rate) + "/s: " + report.dump());
            }
            RateFigures& out = figures.rates[rate];
            append_numbers(report["latencies"], out.latency_us);
            out.events += static_cast<long>(number(report, "events"));
            out.lost += static_cast<long>(number(report, "lost"));
            out.batches += static_cast<long>(number(report, "batches"));
            out.dropped += static_cast<long>(number(report, "dropped"));
            out.cpu.main += after.main - before.main;
            out.cpu.tree += after.tree - before.tree;
            out.wall += std::chrono::duration<double>(end - begin).count();
        }
        app.stop();
        return true;
    }

  private:
    static std::filesystem::path make_home() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/desktop-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        const std::filesystem::path home(pattern);
        mkdir((home / "runtime").c_str(), 0700);
        return home;
    }

    json ask(json instruction) {
        const std::string tag = "t" + std::to_string(++tags_);
        instruction["tag"] = tag;
        instructions_.push(std::move(instruction));
        const std::optional<std::string> text =
            server_.wait_result(tag + "-" + session_, std::chrono::seconds(300));
        return text ? parse(*text) : json{{"error", "no answer within 300 s"}};
    }

    static bool failed(const Program& program, const Process& app, const std::string& what) {
        std::fprintf(stderr, "%s: %s\n%s", program.name.c_str(), what.c_str(), app.output().c_str());
        return false;
    }

    int seconds_;
    int round_trips_;
    Xvfb display_;
    HttpServer server_;
    Instructions instructions_;
    std::string page_;
    std::string session_;
    int sessions_ = 0;
    int tags_ = 0;
};

// ---- the table ----

void row(const char* what, double shipped, double bare, const char* unit, int decimals) {
    const double ratio = bare > 0 ? shipped / bare : 0;
    std::printf("  %-40s %10.*f %-4s %10.*f %-4s %6.2fx\n", what, decimals, shipped, unit, decimals, bare,
                unit, ratio);
}

double per_block_us(double cpu_seconds, long blocks) {
    return blocks > 0 ? 1e6 * cpu_seconds / static_cast<double>(blocks) : 0;
}

void print(const Program& shipped, const Program& bare) {
    const Figures& a = shipped.figures;
    const Figures& b = bare.figures;
    std::printf("  %-40s %15s %15s %7s\n", "", "desktop", "bare host", "ratio");
    row("start-up, exec to page load (median)", percentile(a.startup_ms, 50), percentile(b.startup_ms, 50),
        "ms", 0);
    row("PSS of the process tree (median)", percentile(a.pss, 50), percentile(b.pss, 50), "MiB", 0);
    row("command round trip p50", percentile(a.round_trip_us, 50) / 1000,
        percentile(b.round_trip_us, 50) / 1000, "ms", 3);
    row("command round trip p99", percentile(a.round_trip_us, 99) / 1000,
        percentile(b.round_trip_us, 99) / 1000, "ms", 3);
    const auto large_p50 = [](const Figures& figures, int size) {
        return figures.large_us.contains(size) ? percentile(figures.large_us.at(size), 50) : 0.0;
    };
    for (const LargeCommands& large : kLargeCommands) {
        char label[64];
        std::snprintf(label, sizeof label, "command of %d KB p50", large.size / 1000);
        row(label, large_p50(a, large.size) / 1000, large_p50(b, large.size) / 1000, "ms", 3);
    }
    {
        const LargeCommands& small = kLargeCommands[0];
        const LargeCommands& big = kLargeCommands[1];
        const double between = big.size - small.size;
        const auto per_byte_ns = [&](const Figures& figures) {
            return 1000 * (large_p50(figures, big.size) - large_p50(figures, small.size)) / between;
        };
        row("large commands: per byte (1 MB - 100 KB)", per_byte_ns(a), per_byte_ns(b), "ns", 2);
    }
    for (const int rate : kRates) {
        const RateFigures x = a.rates.contains(rate) ? a.rates.at(rate) : RateFigures{};
        const RateFigures y = b.rates.contains(rate) ? b.rates.at(rate) : RateFigures{};
        char label[64];
        std::snprintf(label, sizeof label, "%d/s: latency p50", rate);
        row(label, percentile(x.latency_us, 50) / 1000, percentile(y.latency_us, 50) / 1000, "ms", 3);
        std::snprintf(label, sizeof label, "%d/s: latency p99", rate);
        row(label, percentile(x.latency_us, 99) / 1000, percentile(y.latency_us, 99) / 1000, "ms", 3);
        std::snprintf(label, sizeof label, "%d/s: CPU, whole tree", rate);
        row(label, 100 * x.cpu.tree / x.wall, 100 * y.cpu.tree / y.wall, "%", 1);
        std::snprintf(label, sizeof label, "%d/s: CPU, main process", rate);
        row(label, 100 * x.cpu.main / x.wall, 100 * y.cpu.main / y.wall, "%", 1);
        std::snprintf(label, sizeof label, "%d/s: CPU per block, whole tree", rate);
        row(label, per_block_us(x.cpu.tree, x.events), per_block_us(y.cpu.tree, y.events), "µs", 1);
        std::snprintf(label, sizeof label, "%d/s: CPU per block, main process", rate);
        row(label, per_block_us(x.cpu.main, x.events), per_block_us(y.cpu.main, y.events), "µs", 1);
        std::printf("  %-40s %10ld/%-8ld %6ld/%-8ld (lost/received; batches %ld and %ld)\n",
                    (std::to_string(rate) + "/s: blocks lost").c_str(), x.lost, x.events, y.lost, y.events,
                    x.batches, y.batches);
        if (x.dropped > 0) {
            std::printf("  %-40s %10ld (reported to the page by the desktop program)\n",
                        (std::to_string(rate) + "/s: events dropped").c_str(), x.dropped);
        }
    }
    for (const Program* program : {&shipped, &bare}) {
        for (const std::string& clock : program->figures.clocks) {
            std::printf("  page clock in %s: %s\n", program->name.c_str(), clock.c_str());
        }
        if (program->figures.failed_sessions > 0) {
            std::printf("  %s: %d sessions failed (their figures are left out)\n", program->name.c_str(),
                        program->figures.failed_sessions);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    int seconds = 5;
    int round_trips = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rounds") {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--seconds") {
            seconds = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--round-trips") {
            round_trips = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    Bench bench(seconds, round_trips);
    Program shipped{"chorvo-desktop-e2e", {DESKTOP_BENCH_SHIPPED}, {}};
    Program bare{"desktop_bare_host",
                 {DESKTOP_BENCH_BARE_HOST, "http://127.0.0.1:" + std::to_string(DESKTOP_BENCH_PORT) + "/",
                  DESKTOP_BENCH_SOURCE},
                 {}};
    std::printf("desktop benchmark: %s beside %s, %d rounds in turns; load average at start %s\n",
                shipped.name.c_str(), bare.name.c_str(), rounds, load_average().c_str());
    std::fflush(stdout);
    for (int round = 1; round <= rounds; ++round) {
        for (Program* program : {&shipped, &bare}) {
            if (!bench.session(*program)) {
                ++program->figures.failed_sessions;
            }
            std::fprintf(stderr, "round %d: %s done (load average %s)\n", round, program->name.c_str(),
                         load_average().c_str());
        }
    }
    std::printf("load average at end %s\n", load_average().c_str());
    print(shipped, bare);
    return 0;
}
