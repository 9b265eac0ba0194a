#pragma once

// Starts the development game backend (tools/dev-backend/dev_backend.py) on a free loopback port for one
// test, drives its test knobs and reads its log of connections and raw requests; stops it when released.
//
//     zorvek::dev_backend::DevBackendServer backend;
//     backend.add_fault({.method = "POST", .path = "/api/v1/auth/login", .status = 503});
//     ... use backend.base_url() ...
//     auto requests = backend.requests();
//
// Failures to start or to talk to it throw std::runtime_error (test code only).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "zorvek/common/posix_file.hpp"
#include "zorvek/common/text.hpp"
#include "zorvek/core/base64.hpp"
#include "zorvek/json/reader.hpp"
#include "zorvek/json/writer.hpp"

extern char** environ;

namespace zorvek::dev_backend {

// One request as the backend received it.
struct LoggedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Request line, header lines and body, byte for byte.
    std::string raw;

    // The first header of that name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (ascii_lowercase(key) == ascii_lowercase(name)) {
                return value;
            }
        }
        return std::nullopt;
    }
};

// What the backend does with the next requests to one endpoint instead of its normal answer.
struct Fault {
    std::string method{};
    // The path without query, such as "/api/v1/auth/login".
    std::string path{};
    // "respond" (the given status and body, or the normal answer when no status is given), "reset"
    // (the connection is reset after the request was read), "close" (closed without an answer) or
    // "stream" (an answer, 200 unless `status` is given, with a body of `size` spaces, endless without a
    // size).
    std::string action = "respond";
    std::optional<int> status{};
    std::string body{};
    std::vector<std::pair<std::string, std::string>> headers{};
    int delay_ms = 0;
    // How many requests it applies to; always without a count.
    std::optional<int> times{};
    std::optional<std::uint64_t> size{};
    bool chunked = true;
    // "stream" only: the body goes out in pieces of this many bytes, with this pause after each.
    std::uint64_t chunk_size = 65536;
    int chunk_delay_ms = 0;
};

class DevBackendServer {
public:
    // `options` are further command-line options of the backend, such as "--no-registration".
    explicit DevBackendServer(const std::vector<std::string>& options = {}) {
        int to_child[2];
        int from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        to_child_ = posix::UniqueFd(to_child[1]);
        from_child_ = posix::UniqueFd(from_child[0]);
        posix::UniqueFd child_in(to_child[0]);
        posix::UniqueFd child_out(from_child[1]);

        std::vector<std::string> args = {ZORVEK_PYTHON3, ZORVEK_DEV_BACKEND_SCRIPT, "--port", "0", "--control-stdin"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, child_in.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, child_out.get(), STDOUT_FILENO);
        const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            throw std::runtime_error("cannot start the development backend");
        }
        const std::string banner = read_line();
        const std::string prefix = "dev-backend listening on http://127.0.0.1:";
        if (banner.rfind(prefix, 0) != 0) {
            stop();
            throw std::runtime_error("unexpected development backend banner: " + banner);
        }
        port_ = static_cast<std::uint16_t>(std::stoul(banner.substr(prefix.size())));
    }

    DevBackendServer(const DevBackendServer&) = delete;
    DevBackendServer& operator=(const DevBackendServer&) = delete;
    ~DevBackendServer() { stop(); }

    std::uint16_t port() const noexcept { return port_; }
    // "http://127.0.0.1:{port}", without a trailing "/".
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void add_fault(const Fault& fault) {
        std::string line;
        json::Writer writer(line, json::Layout::Compact);
        writer.begin_object();
        member(writer, "op", "fault");
        member(writer, "method", fault.method);
        member(writer, "path", fault.path);
        member(writer, "action", fault.action);
        if (fault.status) {
            writer.key("status");
            writer.i64(*fault.status);
        }
        member(writer, "body", fault.body);
        writer.key("headers");
        writer.begin_array();
        for (const auto& [name, value] : fault.headers) {
            writer.begin_array();
            writer.string(name);
            writer.string(value);
            writer.end_array();
        }
        writer.end_array();
        writer.key("delayMs");
        writer.i64(fault.delay_ms);
        if (fault.times) {
            writer.key("times");
            writer.i64(*fault.times);
        }
        if (fault.size) {
            writer.key("size");
            writer.u64(*fault.size);
        }
        writer.key("chunked");
        writer.boolean(fault.chunked);
        writer.key("chunkSize");
        writer.u64(fault.chunk_size);
        writer.key("chunkDelayMs");
        writer.i64(fault.chunk_delay_ms);
        writer.end_object();
        command(line);
    }

    // Forgets the faults and the log.
    void clear() { command(R"({"op":"clear"})"); }
    // Forgets the log and keeps the faults.
    void clear_log() { command(R"({"op":"clear","faults":false})"); }

    void set_registration(bool enabled) {
        command(enabled ? R"({"op":"registration","enabled":true})" : R"({"op":"registration","enabled":false})");
    }

    std::vector<LoggedRequest> requests() {
        const json::Value log = command(R"({"op":"log"})");
        std::vector<LoggedRequest> requests;
        for (const json::Value& entry : member_of(log, "requests").elements) {
            LoggedRequest request;
            request.method = text_of(entry, "method");
            request.target = text_of(entry, "target");
            for (const json::Value& header : member_of(entry, "headers").elements) {
                request.headers.emplace_back(header.elements.at(0).text, header.elements.at(1).text);
            }
            request.body = decode(text_of(entry, "body"));
            request.raw = decode(text_of(entry, "raw"));
            requests.push_back(std::move(request));
        }
        return requests;
    }

    // How many connections the backend accepted.
    std::size_t connection_count() { return member_of(command(R"({"op":"log"})"), "connections").elements.size(); }

private:
    static void member(json::Writer& writer, std::string_view key, std::string_view value) {
        writer.key(key);
        writer.string(value);
    }

    static const json::Value& member_of(const json::Value& object, std::string_view key) {
        for (const auto& member : object.members) {
            if (member.key == key) {
                return member.value;
            }
        }
        throw std::runtime_error("development backend reply lacks " + std::string(key));
    }

    static std::string text_of(const json::Value& object, std::string_view key) {
        for (const auto& member : object.members) {
            if (member.key == key) {
                return member.value.text;
            }
        }
        return {};
    }

    static std::string decode(const std::string& base64) {
        auto bytes = core::decode_base64_strict(base64);
        if (!bytes.ok()) {
            throw std::runtime_error("development backend log is not base64: " + bytes.error());
        }
        return std::move(bytes).value();
    }

    json::Value command(const std::string& line) {
        const auto outcome = posix::write_all(to_child_.get(), line + "\n");
        if (!outcome.ok()) {
            throw std::runtime_error("cannot write to the development backend: " + outcome.text());
        }
        const std::string reply = read_line();
        auto value = json::parse_document(reply);
        if (!value.ok() || value.value().kind != json::Kind::Object) {
            throw std::runtime_error("unreadable development backend reply: " + reply);
        }
        const json::Value& ok = member_of(value.value(), "ok");
        if (ok.kind != json::Kind::Bool || !ok.boolean) {
            throw std::runtime_error("development backend refused " + line + ": " + reply);
        }
        return std::move(value).value();
    }

    // One line of the backend's standard output, waiting at most 20 seconds.
    std::string read_line() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd poll_fd{from_child_.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&poll_fd, 1, static_cast<int>(left.count())) == 0) {
                throw std::runtime_error("the development backend did not answer in time");
            }
            char chunk[65536];
            const ssize_t count = posix::read_retrying(from_child_.get(), chunk, sizeof chunk);
            if (count <= 0) {
                throw std::runtime_error("the development backend ended");
            }
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }

    // Ends standard input, which stops the backend; kills it when it has not ended within 5 seconds.
    void stop() noexcept {
        if (pid_ <= 0) {
            return;
        }
        to_child_.close();
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    posix::UniqueFd to_child_;
    posix::UniqueFd from_child_;
    std::string buffer_;
    std::uint16_t port_ = 0;
};

}  // namespace zorvek::dev_backend
