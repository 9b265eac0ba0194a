#include "zorvek/host/command_run.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvek::host {
namespace {

// What reaches the main loop, in order: "reply ok TEXT", "reply err TEXT", "exit N" (held back until
// after the reply) or "exit now N" (carried out at once, as the host does outside a command).
class MainLoopRecord final : public AppHandle {
public:
    void emit(std::string_view event, std::string_view) override { add("event " + std::string(event)); }
    // As the host's request_exit.
    void request_exit(int status) override {
        if (!hold_exit_until_reply(status)) {
            add("exit now " + std::to_string(status));
        }
    }
    void add(std::string line) {
        const std::lock_guard held(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> lines() const {
        const std::lock_guard held(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A dispatcher that runs the test's body for every command.
class ScriptedDispatcher final : public Dispatcher {
public:
    explicit ScriptedDispatcher(std::function<CommandResult(AppHandle&)> body) : body_(std::move(body)) {}
    std::optional<CommandMode> find(std::string_view) const override { return CommandMode::Serial; }
    CommandResult dispatch(std::string_view, std::string_view, AskOrder, AppHandle& app) override {
        return body_(app);
    }

private:
    std::function<CommandResult(AppHandle&)> body_;
};

std::vector<std::string> run(std::function<CommandResult(AppHandle&)> body) {
    ScriptedDispatcher dispatcher(std::move(body));
    MainLoopRecord loop;
    run_command_then_reply(
        dispatcher, "launch_game", "{}", 1, loop,
        [&loop](CommandReply reply) { loop.add(std::string("reply ") + (reply.ok ? "ok " : "err ") + reply.text); },
        [&loop](int status) { loop.add("exit " + std::to_string(status)); });
    return loop.lines();
}

TEST(CommandRun, AnExitAskedForByARunningCommandComesAfterItsReply) {
    // The launch announces the game, asks the program to end, then answers.
    EXPECT_EQ(run([](AppHandle& app) -> CommandResult {
                  app.emit("launcher://game-launch-started", "{}");
                  app.request_exit(0);
                  return std::string(R"({"started":true})");
              }),
              (std::vector<std::string>{"event launcher://game-launch-started", R"(reply ok {"started":true})",
                                        "exit 0"}));
    // A failed command that asked to exit still answers first; the last status asked for counts.
    EXPECT_EQ(run([](AppHandle& app) -> CommandResult {
                  app.request_exit(3);
                  app.request_exit(0);
                  return fail(std::string("failed"));
              }),
              (std::vector<std::string>{"reply err failed", "exit 0"}));
    // No exit asked for: the reply only.
    EXPECT_EQ(run([](AppHandle&) -> CommandResult { return std::string("[]"); }),
              std::vector<std::string>{"reply ok []"});
}

TEST(CommandRun, OnlyTheCommandsOwnThreadIsHeldBack) {
    // An exit asked for from another thread while a command runs (the launcher's own update, say) is
    // not that command's: it is carried out at once.
    EXPECT_EQ(run([](AppHandle& app) -> CommandResult {
                  std::thread other([&app] { app.request_exit(7); });
                  other.join();
                  return std::string("null");
              }),
              (std::vector<std::string>{"exit now 7", "reply ok null"}));
    // Outside any command nothing is held.
    EXPECT_FALSE(hold_exit_until_reply(0));
    // After a command has answered, its thread holds nothing back any more.
    MainLoopRecord loop;
    run([](AppHandle&) -> CommandResult { return std::string("null"); });
    loop.request_exit(1);
    EXPECT_EQ(loop.lines(), std::vector<std::string>{"exit now 1"});
}

TEST(CommandRun, AResultThatIsNotJsonIsAnsweredAsAFailure) {
    EXPECT_EQ(run([](AppHandle&) -> CommandResult { return std::string("not json"); }),
              std::vector<std::string>{"reply err command launch_game gave a result that is not JSON"});
    // An error text is plain text, never judged as JSON.
    EXPECT_EQ(run([](AppHandle&) -> CommandResult { return fail(std::string("Outra operacao")); }),
              std::vector<std::string>{"reply err Outra operacao"});
}

}  // namespace
}  // namespace zorvek::host
