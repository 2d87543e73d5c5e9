#pragma once

// Reusable pieces for end-to-end tests of programs built on the framework, under a private Xvfb:
//
//   fw::e2e::Xvfb display;                                   // Xvfb on a free display, stopped on
//   destruction fw::e2e::HttpServer server;                              // 127.0.0.1 on a free port,
//   Cache-Control: no-store server.page("/", "<script>...post('case', result)...</script>"); fw::e2e::Process
//   app({exe, "--server=" + server.url("/")}, {{"DISPLAY", display.name()}}); std::optional<std::string>
//   result = server.wait_result("case", std::chrono::seconds(30));
//
// Pages report by POSTing to /result/<name> (the page helper script from report_script() does it:
// `report(name, value)` posts JSON.stringify(value)). Every process started here is ended and reaped on
// destruction; waits are bounded. Link the target framework_e2e_support; see README.md beside this file.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fw::e2e {

using namespace std::chrono_literals;

// Polls pred every 10 ms until it holds or the time-out passes; gives its last value.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

// A child process with its standard output and error collected line by line.
class Process {
  public:
    // argv[0] is a path or a name looked up in PATH; env entries are added to (or replace in) the
    // environment.
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return pid_; }
    // Lines written so far (stdout and stderr interleaved, each line prefixed by nothing).
    std::vector<std::string> lines() const;
    std::string output() const;
    // Waits for a line containing text; the line, or nullopt after the time-out.
    std::optional<std::string> wait_line(const std::string& text, std::chrono::milliseconds timeout) const;
    // Waits for the exit; the exit code (128 + signal for a signal), nullopt after the time-out.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    // Waits until the output has ended (every holder of the pipe closed it), so that output() is complete
    // once the process is gone; false after the time-out.
    bool wait_output_end(std::chrono::milliseconds timeout) const;
    // SIGTERM, then SIGKILL after 3 s; reaps.
    void stop();

  private:
    void read_output(int fd);

    pid_t pid_ = -1;
    std::optional<int> exit_code_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::string partial_;
    bool output_ended_ = false;
    std::thread reader_;
};

// An Xvfb server on a free display number of its own.
class Xvfb {
  public:
    Xvfb();
    ~Xvfb();
    const std::string& name() const { return name_; }  // ":N"

  private:
    std::unique_ptr<Process> server_;
    std::string name_;
};

// A small HTTP/1.1 server on 127.0.0.1 for test pages. GET serves registered pages and routes (404
// otherwise); POST to /result/<name> stores the body under name, and GET of /result/<name> gives it back (404
// before). Every answer carries Cache-Control: no-store and the headers added with add_header.
class HttpServer {
  public:
    // Answers a GET of a route from the request's query (the text after "?", empty without one).
    using Route = std::function<std::string(const std::string& query)>;

    // On a free port, or on the given one (an exception when it is taken).
    explicit HttpServer(int port = 0);
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    ~HttpServer();

    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return origin() + path; }

    // Registers a page (path without query); content type text/html unless given.
    void page(const std::string& path, std::string body,
              std::string content_type = "text/html; charset=utf-8");
    // Answers GET of path (without query) by calling respond on the connection's own thread, outside the
    // server's lock: it may wait (a long poll).
    void route(const std::string& path, Route respond, std::string content_type = "application/json");
    // A header line "name: value" on every answer from now on.
    void add_header(const std::string& name, const std::string& value);
    std::optional<std::string> result(const std::string& name) const;
    std::optional<std::string> wait_result(const std::string& name, std::chrono::milliseconds timeout) const;
    // Number of GET requests served for a path.
    int hits(const std::string& path) const;

  private:
    void serve();
    void answer(int client);

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::string, std::pair<std::string, std::string>> pages_;
    std::map<std::string, std::pair<std::string, Route>> routes_;
    std::string extra_headers_;
    std::map<std::string, std::string> results_;
    std::map<std::string, int> hits_;
    std::set<int> clients_;  // open connections, each served by a thread of its own
};

// A script for test pages: defines report(name, value), which POSTs JSON.stringify(value) to /result/name of
// the page's own origin, and settle(promise), which gives {ok: true, value} or {ok: false, error} once the
// promise settles (a page command's rejection text lands in error).
std::string report_script();

}  // namespace fw::e2e
