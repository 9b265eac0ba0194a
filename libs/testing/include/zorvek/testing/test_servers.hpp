#pragma once

// The test servers of tools/fixtures, started from a test on a free loopback port and stopped when the
// object goes away:
//
//     NginxServer server(root);               // nginx serving `root` (a folder laid out by zorvek-publish)
//     server.base_url();                      // "http://127.0.0.1:PORT/"
//     server.wait_for_access_log(2);          // the access log once it holds two lines
//
//     FaultServer fault(R"({"routes": {"/f": [{"action": "reset"}, {"status": 200, "body": "ok"}]}})");
//     fault.url("f");                         // "http://127.0.0.1:PORT/f"
//     fault.requests();  fault.connections();
//
// The answers a FaultServer script can give are described at the top of tools/fixtures/fault-server.
// Each server is a child process (python3) that also stops by itself when the test process dies, because
// it watches the end of its standard input; the nginx it runs is killed by the kernel when it ends, even
// when stop() below has to kill it.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "zorvek/testing/temp_folder.hpp"

#ifndef ZORVEK_FIXTURES_DIR
#error "ZORVEK_FIXTURES_DIR must name tools/fixtures (zorvek_testing defines it)"
#endif

extern char** environ;

namespace zorvek::testing {

// A loopback port on which nothing listens (it was free a moment ago), for refused connections.
inline std::uint16_t unused_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot find a free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

namespace detail {

// The port of a base URL "http://127.0.0.1:PORT/".
inline std::uint16_t port_of(const std::string& url) {
    const auto colon = url.rfind(':');
    return static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
}

// Undoes the \xHH escapes of a log field.
inline std::string unescape_field(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] == 'x') {
            out.push_back(static_cast<char>(std::stoi(std::string(field.substr(i + 2, 2)), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

inline std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        fields.push_back(unescape_field(std::string_view(line).substr(start, tab - start)));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace detail

// One fixture script run as `python3 SCRIPT run ARGS... --exit-on-stdin-eof`, until destruction.
class ServerProcess {
public:
    ServerProcess(const std::string& script, const std::vector<std::string>& args) {
        int stdin_pipe[2];
        int stdout_pipe[2];
        if (::pipe2(stdin_pipe, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        if (::pipe2(stdout_pipe, O_CLOEXEC) != 0) {
            ::close(stdin_pipe[0]);
            ::close(stdin_pipe[1]);
            throw std::runtime_error("pipe failed");
        }
        std::vector<std::string> argv_text = {"python3", std::string(ZORVEK_FIXTURES_DIR) + "/" + script, "run"};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        argv_text.emplace_back("--exit-on-stdin-eof");
        std::vector<char*> argv;
        for (auto& arg : argv_text) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, stdin_pipe[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, stdout_pipe[1], STDOUT_FILENO);
        const int spawned = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(stdin_pipe[0]);
        ::close(stdout_pipe[1]);
        stdin_ = stdin_pipe[1];
        if (spawned != 0) {
            pid_ = -1;
            ::close(stdout_pipe[0]);
            stop();
            throw std::runtime_error("cannot start python3 for " + script);
        }
        const std::string line = read_ready_line(stdout_pipe[0]);
        ::close(stdout_pipe[0]);
        if (line.rfind("ready ", 0) != 0) {
            stop();
            throw std::runtime_error(script + " did not become ready (output: " + line + ")");
        }
        url_ = line.substr(6);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { stop(); }

    // "http://127.0.0.1:PORT/" (https with TLS).
    const std::string& base_url() const noexcept { return url_; }
    std::uint16_t port() const { return detail::port_of(url_.substr(0, url_.size() - 1)); }

private:
    static std::string read_ready_line(int fd) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (text.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd pfd{fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                break;
            }
            char buffer[512];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return text.substr(0, text.find('\n'));
    }

    void stop() noexcept {
        if (stdin_ >= 0) {
            ::close(stdin_);
            stdin_ = -1;
        }
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    std::string url_;
};

// One line of nginx's access log.
struct AccessLogEntry {
    std::string method;
    std::string uri;
    std::optional<std::string> range;  // the Range header, when the request had one
    int status = 0;
    std::uint64_t body_bytes_sent = 0;
    std::uint64_t connection = 0;  // nginx's serial number of the connection
};

// Certificate chain and key in PEM, for an https server.
struct TlsFiles {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// nginx (tools/fixtures/nginx-update-server) serving `root` on 127.0.0.1.
class NginxServer {
public:
    explicit NginxServer(const std::filesystem::path& root, const std::optional<TlsFiles>& tls = std::nullopt)
        : process_("nginx-update-server", arguments(root, state_.path(), tls)) {}

    const std::string& base_url() const noexcept { return process_.base_url(); }
    std::uint16_t port() const { return process_.port(); }
    // The base URL followed by `path` (no leading "/").
    std::string url(std::string_view path) const { return base_url() + std::string(path); }

    // The access log as it is now.
    std::vector<AccessLogEntry> access_log_entries() const {
        std::vector<AccessLogEntry> entries;
        for (const auto& line : detail::read_lines(state_.path() / "access.log")) {
            const auto fields = detail::split_tabs(line);
            if (fields.size() != 6) {
                throw std::runtime_error("unexpected access log line: " + line);
            }
            AccessLogEntry entry;
            entry.method = fields[0];
            entry.uri = fields[1];
            if (fields[2] != "-") {
                entry.range = fields[2];
            }
            entry.status = std::stoi(fields[3]);
            entry.body_bytes_sent = std::stoull(fields[4]);
            entry.connection = std::stoull(fields[5]);
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    // nginx logs a request just after it has sent the answer; this waits (up to 5 s) until the log holds
    // at least `count` lines and returns all of them.
    std::vector<AccessLogEntry> wait_for_access_log(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto entries = access_log_entries();
        while (entries.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            entries = access_log_entries();
        }
        return entries;
    }

private:
    static std::vector<std::string> arguments(const std::filesystem::path& root, const std::filesystem::path& state,
                                              const std::optional<TlsFiles>& tls) {
        std::vector<std::string> args = {"--root", root.string(), "--state-dir", state.string()};
        if (tls) {
            args.insert(args.end(), {"--tls-cert", tls->certificate.string(), "--tls-key", tls->key.string()});
        }
        return args;
    }

    TempFolder state_;
    ServerProcess process_;
};

// One request as the fault server recorded it.
struct FaultRequest {
    std::uint64_t connection = 0;
    std::string method;
    std::string target;
    std::optional<std::string> range;  // the Range header, when the request had one
    std::vector<std::string> header_lines;  // "Name: value", as sent
    std::string body;
};

// tools/fixtures/fault-server on 127.0.0.1, answering by the JSON `script`; on `port` when one is given
// (a port from unused_loopback_port, for documents that must name the server's own origin before it runs).
class FaultServer {
public:
    explicit FaultServer(std::string_view script, std::optional<std::uint16_t> port = std::nullopt)
        : script_path_(write_script(state_, script)), process_("fault-server", arguments(script_path_, state_, port)) {}

    const std::string& base_url() const noexcept { return process_.base_url(); }
    std::uint16_t port() const { return process_.port(); }
    std::string url(std::string_view path) const { return base_url() + std::string(path); }

    // Every request received so far, in order of arrival.
    std::vector<FaultRequest> requests() const {
        std::vector<FaultRequest> requests;
        for (const auto& line : detail::read_lines(state_.path() / "requests.log")) {
            const auto fields = detail::split_tabs(line);
            if (fields.at(0) != "request") {
                continue;
            }
            FaultRequest request;
            request.connection = std::stoull(fields.at(1));
            request.method = fields.at(2);
            request.target = fields.at(3);
            if (fields.at(4) != "-") {
                request.range = fields.at(4);
            }
            std::istringstream lines(fields.at(5));
            for (std::string header; std::getline(lines, header);) {
                request.header_lines.push_back(header);
            }
            request.body = fields.at(6);
            requests.push_back(std::move(request));
        }
        return requests;
    }

    // The number of connections accepted so far.
    std::size_t connections() const {
        std::size_t count = 0;
        for (const auto& line : detail::read_lines(state_.path() / "requests.log")) {
            count += line.rfind("connection\t", 0) == 0 ? 1 : 0;
        }
        return count;
    }

private:
    static std::vector<std::string> arguments(const std::filesystem::path& script, const TempFolder& state,
                                              std::optional<std::uint16_t> port) {
        std::vector<std::string> args = {"--script", script.string(), "--state-dir", state.path().string()};
        if (port) {
            args.insert(args.end(), {"--port", std::to_string(*port)});
        }
        return args;
    }

    static std::filesystem::path write_script(const TempFolder& state, std::string_view script) {
        const auto path = state.path() / "script.json";
        write_file(path, script);
        return path;
    }

    TempFolder state_;
    std::filesystem::path script_path_;
    ServerProcess process_;
};

}  // namespace zorvek::testing
