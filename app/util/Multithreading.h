// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

class QThreadPool;

// Signals of one background task. The object lives in the thread that created the
// worker (the user-interface thread), so receivers connected with a receiver or
// context object in that thread get queued calls there, in emission order.
class WorkerSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // The task has ended, successfully or not; always the last signal of a run.
    void finished();
    // The task failed: the error's type name, its message (what receivers show) and a trace text.
    void error(const QString& type, const QString& message, const QString& trace);
    // The task's return value after a successful run (an empty QVariant for none).
    void result(const QVariant& value);
    // A value the task published while running (a frame, a result record).
    void data(const QVariant& value);
    // A progress value whose meaning is the task's.
    void progress(int value);
};

// What every task receives besides its own arguments: calling these from the worker
// thread emits the worker's `data` and `progress` signals.
struct WorkerCallbacks {
    std::function<void(const QVariant&)> data_callback;
    std::function<void(int)> progress_callback;
};

// Runs one task on a thread pool and reports through `signals`.
//
// Threading contract: construct, connect and start a worker on the user-interface
// thread; run() and the task execute on a pool thread, and the task touches no
// widget (it publishes through its callbacks). Connect to `signals` with a receiver
// or context object living in the user-interface thread so that slots run there.
// running() may be read from any thread; it is true from the start of run() until
// after `finished` has been emitted. busy() is true from start() until run() has returned
// (or the pool dropped the worker unrun): a worker waiting in the pool's queue is busy.
//
// Lifetime: a worker is held by std::shared_ptr. start() hands the pool a copy of
// that pointer, so the pool never deletes a worker its starter still holds and the
// starter may drop its copy while the task runs. Auto-deletion is off, so handing
// the raw worker to QThreadPool::start() cannot delete it either.
class Worker : public QRunnable {
public:
    using Task = std::function<QVariant(WorkerCallbacks&)>;

    explicit Worker(Task task);
    ~Worker() override;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Binds `task` to copies of `args`. The task is called as task(args..., callbacks),
    // or as task(args...) when it takes no callbacks. An argument of type
    // WorkerCallbacks (a task's own callbacks) is replaced by the worker's, so such a
    // task publishes through the worker's signals. A void task yields an empty result;
    // any other return value is wrapped in a QVariant.
    template <typename F, typename... Args>
    static std::shared_ptr<Worker> create(F task, Args... args);

    // Submits the worker to `pool`; the pool keeps the worker alive until run() returns.
    static void start(const std::shared_ptr<Worker>& worker, QThreadPool& pool, int priority = 0);
    // Whether the worker has been started and has not yet returned from run().
    static bool busy(const std::shared_ptr<Worker>& worker) { return worker && worker->busy_.load(); }

    // Called on a pool thread: running = true, call the task, emit `error` (and no
    // `result`) if it threw or else `result`, then always `finished`, running = false.
    void run() override;

    bool running() const { return running_.load(); }

    // Created in the constructor, hence living in the creating thread.
    WorkerSignals* const signals;

private:
    template <typename Fn>
    static QVariant invokeAsVariant(Fn&& fn);

    Task task_;
    WorkerCallbacks callbacks_;
    std::atomic<bool> running_{false};
    std::atomic<bool> busy_{false};
};

template <typename Fn>
QVariant Worker::invokeAsVariant(Fn&& fn)
{
    using R = std::invoke_result_t<Fn>;
    if constexpr (std::is_void_v<R>) {
        std::forward<Fn>(fn)();
        return QVariant();
    } else if constexpr (std::is_same_v<std::decay_t<R>, QVariant>) {
        return std::forward<Fn>(fn)();
    } else {
        return QVariant::fromValue(std::forward<Fn>(fn)());
    }
}

template <typename F, typename... Args>
std::shared_ptr<Worker> Worker::create(F task, Args... args)
{
    constexpr bool hasOwnCallbacks = (std::is_same_v<Args, WorkerCallbacks> || ...);
    return std::make_shared<Worker>(
        [task = std::move(task), bound = std::make_tuple(std::move(args)...)](WorkerCallbacks& callbacks) mutable {
            return std::apply(
                [&](auto&... stored) {
                    // A task's own callbacks give way to the worker's.
                    auto pick = [&callbacks](auto& arg) -> decltype(auto) {
                        if constexpr (std::is_same_v<std::decay_t<decltype(arg)>, WorkerCallbacks>)
                            return (callbacks);
                        else
                            return (arg);
                    };
                    if constexpr (!hasOwnCallbacks && std::is_invocable_v<F&, decltype(stored)..., WorkerCallbacks&>)
                        return invokeAsVariant([&]() -> decltype(auto) { return std::invoke(task, stored..., callbacks); });
                    else
                        return invokeAsVariant([&]() -> decltype(auto) { return std::invoke(task, pick(stored)...); });
                },
                bound);
        });
}
