// The start-up's context thread: the job runs on a thread of its own with the stack it asked for, and
// the caller waits for it.
#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "zorvek/shell/program_entry.hpp"

namespace zorvek::shell {
namespace {

TEST(ContextThread, RunsTheJobOnItsOwnThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    std::thread::id job_thread;
    const auto ran = run_on_thread_with_stack(kContextThreadStackBytes, [&] {
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        ASSERT_EQ(pthread_attr_getstacksize(&attributes, &stack), 0);
        pthread_attr_destroy(&attributes);
        job_thread = std::this_thread::get_id();
    });
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_EQ(kContextThreadStackBytes, 8u * 1024 * 1024);
    EXPECT_GE(stack, kContextThreadStackBytes);
    EXPECT_NE(job_thread, std::this_thread::get_id());
    EXPECT_NE(job_thread, std::thread::id());

    // A stack the system refuses: the thread is not started and the system's reason comes back.
    bool started = false;
    const auto refused = run_on_thread_with_stack(1, [&] { started = true; });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Invalid argument");
    EXPECT_FALSE(started);
}

}  // namespace
}  // namespace zorvek::shell
