/*
 * Runs tasks posted from any thread on one GLib main context, in posting order. post queues under
 * the mutex and attaches an idle source when none is pending, drain runs the queued batch on the
 * loop, and close drops what is queued and refuses later posts.
 */
#include "zorvek/host/main_loop_queue.hpp"

#include <utility>

namespace zorvek::host {

MainLoopQueue::MainLoopQueue(GMainContext* context)
    : context_(context != nullptr ? g_main_context_ref(context) : g_main_context_ref(g_main_context_default())) {}

MainLoopQueue::~MainLoopQueue() {
    close();
    g_main_context_unref(context_);
}

void MainLoopQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    tasks_.push_back(std::move(task));
    // One pending source serves every task queued before it fires; drain clears source_ so that
    // the next post attaches a fresh one.
    if (source_ == nullptr) {
        source_ = g_idle_source_new();
        g_source_set_priority(source_, G_PRIORITY_DEFAULT);
        g_source_set_callback(source_, &MainLoopQueue::drain, this, nullptr);
        g_source_attach(source_, context_);
    }
}

void MainLoopQueue::close() {
    GSource* source = nullptr;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        source = std::exchange(source_, nullptr);
        dropped.swap(tasks_);
    }
    if (source != nullptr) {
        g_source_destroy(source);
        g_source_unref(source);
    }
}

// Runs the batch outside the lock so tasks may post again; returning G_SOURCE_REMOVE detaches the
// source after this one run.
gboolean MainLoopQueue::drain(gpointer data) {
    auto* self = static_cast<MainLoopQueue*>(data);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(self->mutex_);
        batch.swap(self->tasks_);
        if (self->source_ != nullptr) {
            g_source_unref(self->source_);
            self->source_ = nullptr;
        }
    }
    // Tasks posted while this batch runs start a new drain after it, so the order holds.
    for (auto& task : batch) {
        task();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace zorvek::host
