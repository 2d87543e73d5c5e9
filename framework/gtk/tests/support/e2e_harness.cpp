/*
 * Runs the pieces an end-to-end test needs: child processes whose merged stdout and stderr a
 * reader thread splits into lines, an Xvfb display started through one such process, and a
 * loopback HTTP server that serves pages and routes and stores what pages POST. Each Process and
 * the HttpServer share a mutex and a condition variable between their background threads and the
 * test thread. Every wait takes a time-out and either wakes on that variable or polls.
 * Process::stop and the HttpServer destructor end their children, connections and threads before
 * the object is freed, so those threads finish before the state they touch goes away.
 */
#include "e2e_harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

// The parent's own environment, read entry by entry so that the child gets it with the caller's
// env entries laid over it.
extern char** environ;

namespace fw::e2e {

// pred is checked once more at the deadline, so a condition that becomes true during the last
// sleep still counts. With a zero time-out, pred runs at most twice.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return pred();
        }
        std::this_thread::sleep_for(10ms);
    }
}

// ---- Process ----

Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    // Entries without '=' are dropped, later env keys overwrite inherited ones, and the map hands
    // the child its environment sorted by name.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            merged[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [key, value] : env) {
        merged[key] = value;
    }
    std::vector<std::string> env_texts;
    for (const auto& [key, value] : merged) {
        env_texts.push_back(key + "=" + value);
    }
    // args and envp point into argv and env_texts, which stay alive until exec in the child.
    // const_cast only fits the exec signature; nothing writes through these pointers.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& text : env_texts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the executed program. dup2 in the child makes copies
    // without that flag on descriptors 1 and 2, so only those copies survive exec.
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // The parent's pid is taken before fork. If the parent dies before PR_SET_PDEATHSIG takes
    // effect, getppid no longer matches and the child leaves at once.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        // A process group of its own, whose id equals the child's pid, lets stop signal everything
        // the program starts with kill(-pid_).
        setpgid(0, 0);
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        execvpe(args[0], args.data(), envp.data());
        // Reached only if exec failed; 127 is then the exit code that wait_exit reports.
        _exit(127);
    }
    // The parent closes its write end so that read_output sees end of file once the child and
    // every process that inherited its output have closed theirs.
    close(out[1]);
    reader_ = std::thread([this, fd = out[0]] { read_output(fd); });
}

// stop runs first, so the killed group closes the pipe and the reader's read returns; joining
// before that would block for as long as the child keeps its output open.
Process::~Process() {
    stop();
    if (reader_.joinable()) {
        reader_.join();
    }
}

// Runs on reader_. Each chunk is appended to partial_, every complete line moves to lines_ without
// its line feed, and waiters are woken after each chunk. At end of file or a read error, a
// trailing fragment still becomes a line, and then output_ended_ is set. For example, chunks
// "ab\nc" and "d" followed by end of file give the lines "ab" and "cd".
void Process::read_output(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        std::lock_guard lock(mutex_);
        partial_.append(buffer, static_cast<std::size_t>(count));
        std::size_t newline;
        while ((newline = partial_.find('\n')) != std::string::npos) {
            lines_.push_back(partial_.substr(0, newline));
            partial_.erase(0, newline + 1);
        }
        changed_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    if (!partial_.empty()) {
        lines_.push_back(partial_);
        partial_.clear();
    }
    output_ended_ = true;
    changed_.notify_all();
}

bool Process::wait_output_end(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return output_ended_; });
}

std::vector<std::string> Process::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

// Each line gets a line feed back, including a final fragment that had none.
std::string Process::output() const {
    std::string text;
    for (const std::string& line : lines()) {
        text += line + "\n";
    }
    return text;
}

// Each time the reader signals, every line collected so far is scanned, not only new ones. A line
// written before the call is therefore found at once, and the first match in order wins.
std::optional<std::string> Process::wait_line(const std::string& text,
                                              std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, timeout, [&] {
        for (const std::string& line : lines_) {
            if (line.find(text) != std::string::npos) {
                found = line;
                return true;
            }
        }
        return false;
    });
    return found;
}

// exit_code_ caches the reaped status because waitpid can reap a pid only once. A death by signal
// maps to 128 plus the signal number; for example, SIGKILL (9) gives 137.
std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
    if (exit_code_) {
        return exit_code_;
    }
    wait_until(
        [&] {
            int status = 0;
            // WNOHANG keeps each check from blocking, so wait_until's 10 ms loop bounds the wait.
            if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            return false;
        },
        timeout);
    return exit_code_;
}

void Process::stop() {
    // pid_ stays -1 when fork never ran, and then there is nothing to signal.
    if (pid_ <= 0) {
        return;
    }
    if (exit_code_) {
        // What the process left behind in its group (a restarted program, helper processes) goes too.
        kill(-pid_, SIGKILL);
        return;
    }
    // The whole process group: the web view's helper processes go too.
    kill(-pid_, SIGTERM);
    // The child may not have run setpgid yet, in which case the group does not exist; signalling
    // the pid itself covers that.
    kill(pid_, SIGTERM);
    // The process gets three seconds for a clean exit, then SIGKILL and up to ten more seconds to
    // be reaped.
    if (!wait_exit(3s)) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        wait_exit(10s);
    }
    // A final group kill catches members still alive after the leader exited.
    kill(-pid_, SIGKILL);
}

// ---- Xvfb ----

Xvfb::Xvfb() {
    // This pipe has no close-on-exec flag, so its write end passes into Xvfb under the descriptor
    // number given with -displayfd.
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Xvfb writes the display number it chose to the descriptor given with -displayfd.
    const std::string fd_text = std::to_string(fds[1]);
    server_ = std::make_unique<Process>(std::vector<std::string>{"Xvfb", "-displayfd", fd_text, "-screen",
                                                                 "0", "1920x1080x24", "-nolisten", "tcp"});
    // The parent's copy of the write end is closed so that read returns end of file if Xvfb exits
    // without writing.
    close(fds[1]);
    // A generous bound: on a loaded machine Xvfb takes its time to start.
    std::string number;
    pollfd poll_fd{fds[0], POLLIN, 0};
    // Reads until a line feed arrives, end of file is reached, or 60 s pass without data. Each
    // poll restarts the 60 s.
    while (number.find('\n') == std::string::npos && poll(&poll_fd, 1, 60000) > 0) {
        char buffer[32];
        const ssize_t count = read(fds[0], buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        number.append(buffer, static_cast<std::size_t>(count));
    }
    close(fds[0]);
    // For example, "99\n" becomes "99" and the name ":99". An empty result means Xvfb wrote
    // nothing, and its collected output goes into the exception.
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) {
        number.pop_back();
    }
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start: " + server_->output());
    }
    name_ = ":" + number;
}

Xvfb::~Xvfb() = default;

// ---- HttpServer ----

HttpServer::HttpServer(int port) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // SO_REUSEADDR lets a fixed port be bound again while older connections on it linger in
    // TIME_WAIT.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0) {
        close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    // With port 0 the kernel picked the port, and getsockname reads back the one actually bound.
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
    {
        std::lock_guard lock(mutex_);
        // stopping_ is set under the lock before shutdown. When serve sees accept fail, the flag
        // tells it to return instead of retrying.
        stopping_ = true;
    }
    // shutdown wakes the accept blocked in serve. The listener is closed only after the join, so
    // its descriptor number cannot be reused while serve still uses it.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
    // End the connections still open and wait for their threads, which use this object.
    std::unique_lock lock(mutex_);
    // Shutting each client down makes its pending read fail, so answer returns and its thread
    // erases the client and notifies. The wait ends once every connection thread has done so.
    for (const int client : clients_) {
        shutdown(client, SHUT_RDWR);
    }
    changed_.wait(lock, [&] { return clients_.empty(); });
}

void HttpServer::page(const std::string& path, std::string body, std::string content_type) {
    std::lock_guard lock(mutex_);
    pages_[path] = {std::move(content_type), std::move(body)};
}

void HttpServer::route(const std::string& path, Route respond, std::string content_type) {
    std::lock_guard lock(mutex_);
    routes_[path] = {std::move(content_type), std::move(respond)};
}

void HttpServer::add_header(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    extra_headers_ += name + ": " + value + "\r\n";
}

std::optional<std::string> HttpServer::result(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = results_.find(name);
    if (it == results_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::string> HttpServer::wait_result(const std::string& name,
                                                   std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return results_.count(name) != 0; });
    auto it = results_.find(name);
    if (it == results_.end()) {
        return std::nullopt;
    }
    return it->second;
}

int HttpServer::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

void HttpServer::serve() {
    for (;;) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            // A failed accept while the server is not stopping is retried at once.
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            // The client is registered before its thread starts, so the destructor can reach every
            // live connection.
            clients_.insert(client);
        }
        // One thread per connection: the engine keeps connections open.
        std::thread([this, client] {
            answer(client);
            std::lock_guard lock(mutex_);
            // The close happens under the lock together with the erase, so the destructor never
            // shuts down a descriptor number that was already closed and reused.
            close(client);
            clients_.erase(client);
            changed_.notify_all();
        }).detach();
    }
}

namespace {

// Appends one recv's worth of data to into. It returns false when 5 s pass with nothing to read,
// when the peer has closed, or when recv fails, and any of these ends the connection.
bool read_some(int fd, std::string& into) {
    pollfd poll_fd{fd, POLLIN, 0};
    if (poll(&poll_fd, 1, 5000) <= 0) {
        return false;
    }
    char buffer[65536];
    const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0) {
        return false;
    }
    into.append(buffer, static_cast<std::size_t>(count));
    return true;
}

// MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. On any error the
// rest of the text is dropped.
void send_all(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t count = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(count);
    }
}

}  // namespace

// Serves requests on one keep-alive connection in order. It reads until a blank line ends the
// head, then reads Content-Length bytes of body and answers. Bytes that followed stay in buffer
// for the next request.
void HttpServer::answer(int client) {
    std::string buffer;
    for (;;) {
        std::size_t header_end;
        while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!read_some(client, buffer)) {
                return;
            }
        }
        std::istringstream head(buffer.substr(0, header_end));
        std::string method, target, version, line;
        // The request line gives method, target and version. The getline after it consumes the
        // rest of that line, so the loop sees only header lines.
        head >> method >> target >> version;
        std::size_t content_length = 0;
        std::getline(head, line);
        while (std::getline(head, line)) {
            // Header names match case-insensitively, and stoul skips the spaces after the colon.
            // Without the header, the body is empty.
            if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0) {
                content_length = std::stoul(line.substr(15));
            }
        }
        while (buffer.size() < header_end + 4 + content_length) {
            if (!read_some(client, buffer)) {
                return;
            }
        }
        const std::string body = buffer.substr(header_end + 4, content_length);
        buffer.erase(0, header_end + 4 + content_length);
        // For example, "/data?x=1" gives the path "/data" and the query "x=1". Without "?",
        // substr(0, npos) keeps the whole target and the query is empty.
        const std::size_t question = target.find('?');
        const std::string path = target.substr(0, question);
        const std::string query = question == std::string::npos ? "" : target.substr(question + 1);

        int status = 404;
        std::string content_type = "text/plain";
        std::string content = "not found";
        Route respond;
        std::string headers;
        {
            std::lock_guard lock(mutex_);
            headers = extra_headers_;
            // For a GET of the same path, routes take precedence over pages. A GET of
            // /result/<name> counts no hit unless a route is registered under that path.
            if (method == "GET" && routes_.count(path) != 0) {
                ++hits_[path];
                status = 200;
                content_type = routes_[path].first;
                respond = routes_[path].second;
            } else if (method == "POST" && path.rfind("/result/", 0) == 0) {
                // substr(8) drops "/result/", so POST /result/case stores the body under "case",
                // replacing any earlier value, and wakes wait_result.
                results_[path.substr(8)] = body;
                status = 200;
                content = "ok";
                changed_.notify_all();
            } else if (method == "GET" && path.rfind("/result/", 0) == 0) {
                auto it = results_.find(path.substr(8));
                if (it != results_.end()) {
                    status = 200;
                    content_type = "application/json";
                    content = it->second;
                }
            } else if (method == "GET") {
                ++hits_[path];
                auto it = pages_.find(path);
                if (it != pages_.end()) {
                    status = 200;
                    content_type = it->second.first;
                    content = it->second.second;
                }
            }
        }
        // respond was copied out under the lock and runs outside it, so a long poll here stalls
        // neither other connections nor the test's calls.
        if (respond) {
            content = respond(query);
        }
        // Every status other than 200 is 404 here, hence the two reason phrases.
        std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                            "\r\nContent-Type: " + content_type +
                            "\r\nContent-Length: " + std::to_string(content.size()) +
                            "\r\nCache-Control: no-store\r\n" + headers + "\r\n" + content;
        send_all(client, reply);
    }
}

std::string report_script() {
    return R"JS(
function report(name, value) {
  return fetch("/result/" + name, { method: "POST", body: JSON.stringify(value) });
}
async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, error: error };
  }
}
)JS";
}

}  // namespace fw::e2e
