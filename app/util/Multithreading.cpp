// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Multithreading.h"

#include "gui/ErrorHandler.h"

#include <QThread>
#include <QThreadPool>

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace {

QString typeName(const std::type_info* type)
{
    if (!type)
        return QStringLiteral("unknown error");
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 ? QString::fromLocal8Bit(readable.get()) : QString::fromLocal8Bit(type->name());
}

} // namespace

Worker::Worker(Task task)
    : signals(new WorkerSignals)
    , task_(std::move(task))
{
    setAutoDelete(false);
    // The callbacks emit from the worker thread; the signal object decides delivery.
    WorkerSignals* const carrier = signals;
    callbacks_.data_callback = [carrier](const QVariant& value) { Q_EMIT carrier->data(value); };
    callbacks_.progress_callback = [carrier](int value) { Q_EMIT carrier->progress(value); };
}

Worker::~Worker()
{
    // The last holder may be a pool thread; the signal object is then deleted by the
    // event loop of the thread it lives in.
    if (signals->thread() == QThread::currentThread())
        delete signals;
    else
        signals->deleteLater();
}

void Worker::start(const std::shared_ptr<Worker>& worker, QThreadPool& pool, int priority)
{
    // Busy from now, not only once a pool thread runs it. The pool's copy of the task
    // holds `done`: once run() has returned, or the pool has dropped the task unrun
    // (QThreadPool::clear), its last copy goes and the worker is no longer busy.
    struct Done {
        std::shared_ptr<Worker> worker;
        ~Done()
        {
            if (worker)
                worker->busy_.store(false);
        }
    };
    worker->busy_.store(true);
    auto done = std::make_shared<Done>();
    done->worker = worker;
    pool.start([done] { done->worker->run(); }, priority);
}

void Worker::run()
{
    running_.store(true);
    QVariant value;
    bool failed = false;
    try {
        value = task_ ? task_(callbacks_) : QVariant();
    } catch (...) {
        failed = true;
        QString message = QStringLiteral("Unknown error");
        try {
            throw;
        } catch (const std::exception& e) {
            message = QString::fromLocal8Bit(e.what());
        } catch (...) {
        }
        const QString type = typeName(abi::__cxa_current_exception_type());
        const QString trace = ErrorHandler::describeCurrentException().join(QString());
        Q_EMIT signals->error(type, message, trace);
    }
    if (!failed)
        Q_EMIT signals->result(value);
    Q_EMIT signals->finished();
    running_.store(false);
}
