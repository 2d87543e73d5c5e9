// Figures of the framework's GTK backend with the framework's test program (tests/app):
// - start-up: from exec to the first page load finished, and the resident memory of the program and of the
// web
//   view's processes after that load (median of five starts);
// - events: 50 events a second of a 10,240-character string for 10 s (received count, page-observed latency
//   p50 and p99), then rising rates for one second each to find the ceiling rate without loss.
// The page measures latency as its clock at delivery minus the sender's clock at emission, the offset between
// the two clocks taken from the fastest of 50 command round trips.

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.hpp"

namespace {

using namespace fw::e2e;
using nlohmann::json;

std::map<std::string, std::string> app_env(const Xvfb& display) {
    return {{"DISPLAY", display.name()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
}

// Resident memory in KiB of pid and all its descendants: {own, total}.
std::pair<long, long> resident_kib(pid_t root) {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, long> rss;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("PPid:", 0) == 0) {
                parent[pid] = static_cast<pid_t>(std::atol(line.c_str() + 5));
            } else if (line.rfind("VmRSS:", 0) == 0) {
                rss[pid] = std::atol(line.c_str() + 6);
            }
        }
    }
    closedir(proc);
    std::set<pid_t> tree{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : parent) {
            if (tree.count(ppid) != 0 && tree.insert(pid).second) {
                grew = true;
            }
        }
    }
    long total = 0;
    for (const pid_t pid : tree) {
        total += rss[pid];
    }
    return {rss[root], total};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void startup(const std::string& program, const Xvfb& display) {
    HttpServer server;
    server.page("/", "<!doctype html><html><body>start-up</body></html>");
    std::vector<double> millis;
    std::vector<double> own_mib;
    std::vector<double> total_mib;
    for (int run = 0; run < 5; ++run) {
        const auto exec = std::chrono::steady_clock::now();
        Process app({program, "--url=" + server.url("/"), "--server=" + server.url("/")}, app_env(display));
        const std::optional<std::string> line = app.wait_line("page-load finished", std::chrono::seconds(60));
        if (!line) {
            std::printf("start-up: no page load within 60 s\n%s", app.output().c_str());
            return;
        }
        // The line ends with the program's monotonic clock in microseconds, the same clock as ours.
        const long long finished_us = std::stoll(line->substr(line->rfind(' ') + 1));
        const long long exec_us =
            std::chrono::duration_cast<std::chrono::microseconds>(exec.time_since_epoch()).count();
        millis.push_back(static_cast<double>(finished_us - exec_us) / 1000.0);
        // Let the web view settle for a moment before reading memory.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto [own, total] = resident_kib(app.pid());
        own_mib.push_back(static_cast<double>(own) / 1024.0);
        total_mib.push_back(static_cast<double>(total) / 1024.0);
    }
    std::printf("start-up (median of 5): exec to first page load finished %.0f ms\n", median(millis));
    std::printf(
        "resident memory after load (median of 5): program %.0f MiB, program and web-view processes %.0f "
        "MiB\n",
        median(own_mib), median(total_mib));
}

void events(const std::string& program, const Xvfb& display) {
    HttpServer server;
    server.page("/", "<!doctype html><html><body><script>" + report_script() + R"JS(
const api = window.__WEBSHELL__;
function until(predicate, idleMs) {
  return new Promise((resolve) => {
    let last = Date.now();
    let seen = -1;
    const poll = () => {
      const now = predicate();
      if (now.done) return resolve();
      if (now.count !== seen) { seen = now.count; last = Date.now(); }
      if (Date.now() - last > idleMs) return resolve();
      setTimeout(poll, 20);
    };
    poll();
  });
}
function percentile(sorted, p) {
  if (sorted.length === 0) return null;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}
// The page's clock and the program's differ by an offset: take it from the round trip with the shortest time.
let offset = 0;
async function calibrate() {
  let best = Infinity;
  for (let i = 0; i < 50; i++) {
    const before = performance.now();
    const native = await api.core.invoke("clock");
    const after = performance.now();
    if (after - before < best) {
      best = after - before;
      offset = native - (performance.timeOrigin + (before + after) / 2);
    }
  }
}
async function run(name, count, intervalMs) {
  const latencies = [];
  const stop = await api.event.listen(name, (event) => {
    latencies.push(performance.timeOrigin + performance.now() + offset - event.payload.sent_ms);
  });
  await api.core.invoke("emit_events", { event: name, count: count, interval_ms: intervalMs, size: 10240 });
  await until(() => ({ done: latencies.length >= count, count: latencies.length }), 3000);
  await stop();
  const sorted = latencies.slice().sort((a, b) => a - b);
  return { sent: count, received: latencies.length, p50: percentile(sorted, 50), p99: percentile(sorted, 99),
           max: sorted[sorted.length - 1] };
}
(async () => {
  await calibrate();
  const out = { steady: await run("bench:steady", 500, 20), rates: [] };
  for (const rate of [500, 1000, 2000, 5000, 10000, 20000]) {
    const figures = await run("bench:rate" + rate, rate, 1000 / rate);
    figures.rate = rate;
    out.rates.push(figures);
  }
  report("events", out);
})();
)JS" + "</script></body></html>");
    Process app({program, "--url=" + server.url("/"), "--server=" + server.url("/")}, app_env(display));
    const std::optional<std::string> text = server.wait_result("events", std::chrono::seconds(180));
    if (!text) {
        std::printf("events: no result within 180 s\n%s", app.output().c_str());
        return;
    }
    const json out = json::parse(*text);
    const json& steady = out["steady"];
    std::printf(
        "events, 50/s of 10,240 characters for 10 s: received %d of %d, latency p50 %.2f ms, p99 %.2f ms, "
        "max %.2f ms\n",
        steady["received"].get<int>(), steady["sent"].get<int>(), steady["p50"].get<double>(),
        steady["p99"].get<double>(), steady["max"].get<double>());
    int ceiling = 0;
    int keeping_up = 0;
    for (const json& figures : out["rates"]) {
        const bool complete = figures["received"] == figures["sent"];
        std::printf(
            "  %6d/s for 1 s: received %d, p50 %.2f ms, p99 %.2f ms%s\n", figures["rate"].get<int>(),
            figures["received"].get<int>(), figures["p50"].is_null() ? 0.0 : figures["p50"].get<double>(),
            figures["p99"].is_null() ? 0.0 : figures["p99"].get<double>(), complete ? "" : "  (lost events)");
        if (complete) {
            ceiling = std::max(ceiling, figures["rate"].get<int>());
            if (!figures["p99"].is_null() && figures["p99"].get<double>() < 10.0) {
                keeping_up = std::max(keeping_up, figures["rate"].get<int>());
            }
        }
    }
    std::printf(
        "ceiling rate without loss: %d events/s (highest rate tried: 20000/s); highest rate with p99 under "
        "10 ms: %d events/s\n",
        ceiling, keeping_up);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : FRAMEWORK_GTK_TEST_APP;
    std::printf("program: %s\n", program.c_str());
    Xvfb display;
    startup(program, display);
    events(program, display);
    return 0;
}
