// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineError.h"
#include "util/Multithreading.h"

#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <functional>
#include <stdexcept>

using Thrower = std::function<void()>;
// QTest::addColumn and QFETCH pass column values through Qt's meta-type system, which has to know
// Thrower; the macro must stand outside any namespace.
Q_DECLARE_METATYPE(Thrower)

namespace {

// Everything a worker reported, in delivery order, with the thread each slot ran on.
struct Recording {
    QStringList events;
    // One entry per entry of events, at the same index, since note appends to both.
    QList<QThread*> threads;
    QVariantList data;
    QList<int> progress;
    // Stays invalid until a result arrives, and also after an empty one, so tests look at events
    // to tell the two apart.
    QVariant result;
    QStringList error; // type, message, trace

    // Call this before the worker starts, as signals emitted before a connection exists are lost.
    // The slots write through this, so the Recording has to stay in place until the last delivery.
    // The context object decides the thread: with the default connection type, a signal emitted on
    // a pool thread is queued to the context's thread.
    void attach(WorkerSignals* signals, QObject* context)
    {
        // Each slot holds its own copy of note, but the copies share the captured pointer and so
        // fill the same lists.
        auto note = [this](const QString& event) {
            events << event;
            threads << QThread::currentThread();
        };
        QObject::connect(signals, &WorkerSignals::data, context, [this, note](const QVariant& v) {
            data << v;
            note(QStringLiteral("data"));
        });
        QObject::connect(signals, &WorkerSignals::progress, context, [this, note](int v) {
            progress << v;
            note(QStringLiteral("progress"));
        });
        QObject::connect(signals, &WorkerSignals::result, context, [this, note](const QVariant& v) {
            result = v;
            note(QStringLiteral("result"));
        });
        QObject::connect(signals, &WorkerSignals::error, context,
                         [this, note](const QString& type, const QString& message, const QString& trace) {
                             error = {type, message, trace};
                             note(QStringLiteral("error"));
                         });
        QObject::connect(signals, &WorkerSignals::finished, context, [note] { note(QStringLiteral("finished")); });
    }
    // Stays true after the first run, so a test that runs a worker twice must count the finished
    // events instead.
    bool done() const { return events.contains(QStringLiteral("finished")); }
};

// Takes no WorkerCallbacks, which shows that a plain function without that parameter can be a task
// too.
int answer() { return 42; }

} // namespace

class WorkerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorThenFinishedWithoutResult_data();
    void errorThenFinishedWithoutResult();
    void resultThenFinished();
    void callbacksArriveInOrderOnCreatingThread();
    void ownDataCallbackGivesWayToWorkerSignal();
    void runningFlagSpansTheRun();
    void busyFromStartUntilTheRunHasReturned();
    void poolKeepsAndNeverDeletesHeldWorker();
    void droppedWorkerIsReleasedAfterItsRun();

private:
    // Shared by all tests, because QTEST_MAIN runs them on one WorkerTest object; a setting
    // changed in one test carries over to the next unless it is put back.
    QThreadPool pool;
};

void WorkerTest::errorThenFinishedWithoutResult_data()
{
    // The column names and types must match the QFETCH lines of the test.
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");

    QTest::newRow("standard error") << Thrower([] { throw std::runtime_error("boom"); })
                                    << "std::runtime_error" << "boom";
    QTest::newRow("engine error") << Thrower([] { throw nembra::EngineError("No Edge Detected"); })
                                  << "nembra::EngineError" << "No Edge Detected";
    // An int has no what() to read, so the message is a fixed text while the type is still named.
    QTest::newRow("not an exception class") << Thrower([] { throw 7; }) << "int" << "Unknown error";
}

void WorkerTest::errorThenFinishedWithoutResult()
{
    QFETCH(Thrower, thrower);
    QFETCH(QString, type);
    QFETCH(QString, message);

    Recording rec;
    auto worker = Worker::create([thrower](WorkerCallbacks&) -> QVariant {
        thrower();
        // Not reached when thrower throws; if the exception were lost, this value would show up as
        // a result event and fail the comparison below.
        return QVariant(1);
    });
    rec.attach(worker->signals, this);
    Worker::start(worker, pool);
    // QTRY_VERIFY processes events while it polls, and that is what delivers the queued slots; a
    // plain blocking wait would never see finished.
    QTRY_VERIFY(rec.done());
    QTest::qWait(20); // nothing may follow finished

    QCOMPARE(rec.events, QStringList({"error", "finished"}));
    QCOMPARE(rec.error.value(0), type);
    QCOMPARE(rec.error.value(1), message);
    // The trace is also the failure message, so a mismatch shows its full text.
    QVERIFY2(rec.error.value(2).contains(type), qPrintable(rec.error.value(2)));
}

void WorkerTest::resultThenFinished()
{
    // A task returning nothing gives an empty result; other values arrive wrapped.
    Recording none;
    auto voidWorker = Worker::create([](WorkerCallbacks&) {});
    none.attach(voidWorker->signals, this);

    // Each worker has its own Recording because the two may run at the same time, with no fixed
    // order between their events.
    Recording value;
    auto valueWorker = Worker::create(&answer);
    value.attach(valueWorker->signals, this);

    Worker::start(voidWorker, pool);
    Worker::start(valueWorker, pool);
    QTRY_VERIFY(none.done() && value.done());

    QCOMPARE(none.events, QStringList({"result", "finished"}));
    // The result event checked above proves that the signal came, so the invalid value is what was
    // delivered and not just the initial state.
    QVERIFY(!none.result.isValid());
    QCOMPARE(value.events, QStringList({"result", "finished"}));
    QCOMPARE(value.result, QVariant(42));
}

void WorkerTest::callbacksArriveInOrderOnCreatingThread()
{
    Recording rec;
    // Bound arguments come first, then the callbacks.
    auto worker = Worker::create(
        [](const QString& prefix, int count, WorkerCallbacks& cb) {
            // With count 3 this sends "frame 1", 1, "frame 2", 2, "frame 3", 3, and then returns 3
            // as the result.
            for (int i = 1; i <= count; ++i) {
                cb.data_callback(prefix + QString::number(i));
                cb.progress_callback(i);
            }
            return count;
        },
        QStringLiteral("frame "), 3);
    rec.attach(worker->signals, this);
    Worker::start(worker, pool);
    QTRY_VERIFY(rec.done());

    QCOMPARE(rec.events, QStringList({"data", "progress", "data", "progress", "data", "progress", "result",
                                      "finished"}));
    QCOMPARE(rec.data, QVariantList({"frame 1", "frame 2", "frame 3"}));
    QCOMPARE(rec.progress, QList<int>({1, 2, 3}));
    QCOMPARE(rec.result, QVariant(3));
    // The task runs in the pool, yet each slot must have run on the thread that executes this
    // test.
    for (QThread* thread : rec.threads)
        QCOMPARE(thread, QThread::currentThread());
}

void WorkerTest::ownDataCallbackGivesWayToWorkerSignal()
{
    bool ownCalled = false;
    // Passed as a bound argument below, so the task could receive either these callbacks or the
    // worker's; ownCalled tells which were used.
    WorkerCallbacks own;
    own.data_callback = [&ownCalled](const QVariant&) { ownCalled = true; };
    own.progress_callback = [&ownCalled](int) { ownCalled = true; };

    Recording rec;
    auto worker = Worker::create(
        [](WorkerCallbacks& cb, int value) {
            // With 5 bound to value, 5 goes out as data and 6 as progress.
            cb.data_callback(value);
            cb.progress_callback(value + 1);
        },
        own, 5);
    rec.attach(worker->signals, this);
    Worker::start(worker, pool);
    QTRY_VERIFY(rec.done());

    QVERIFY(!ownCalled);
    QCOMPARE(rec.data, QVariantList({5}));
    QCOMPARE(rec.progress, QList<int>({6}));
}

void WorkerTest::runningFlagSpansTheRun()
{
    // Both start empty: started tells the test that the task has begun, and release holds the task
    // there while the test looks at it.
    QSemaphore started, release;
    auto worker = Worker::create([&](WorkerCallbacks&) {
        started.release();
        release.acquire();
    });
    bool runningAtFinished = false;
    // A direct connection runs on the pool thread at the moment finished is emitted.
    Worker* raw = worker.get();
    // Capturing the raw pointer adds no reference to the worker. The direct connection also needs
    // no event loop, which matters because waitForDone below blocks without running one.
    connect(worker->signals, &WorkerSignals::finished, worker->signals,
            [raw, &runningAtFinished] { runningAtFinished = raw->running(); }, Qt::DirectConnection);

    QVERIFY(!worker->running());
    Worker::start(worker, pool);
    QVERIFY(started.tryAcquire(1, 5000));
    QVERIFY(worker->running());
    release.release();
    QVERIFY(pool.waitForDone(5000));

    // The flag is still set while finished is emitted and is cleared by the time the pool is done.
    QVERIFY(runningAtFinished);
    QVERIFY(!worker->running());
}

// A worker waiting in the pool's queue is not running yet, but busy: whoever waits for it
// to end must wait for it too. One the pool drops unrun is no longer busy.
void WorkerTest::busyFromStartUntilTheRunHasReturned()
{
    // With a single thread, the blocking task below keeps everything started after it in the
    // queue.
    pool.setMaxThreadCount(1);
    QSemaphore started, release;
    pool.start([&] {
        started.release();
        release.acquire();
    });
    QVERIFY(started.tryAcquire(1, 5000));
    auto queued = Worker::create([] {});
    auto dropped = Worker::create([] {});
    QVERIFY(!Worker::busy(queued));
    Worker::start(queued, pool);
    Worker::start(dropped, pool);
    QVERIFY(Worker::busy(queued) && !queued->running());
    // clear() removes only runnables that have not started, so the blocking task keeps its thread.
    pool.clear(); // both queued workers are dropped unrun
    QVERIFY(!Worker::busy(queued) && !Worker::busy(dropped));
    // A worker dropped from the queue can be started again, and counts as busy again at once.
    Worker::start(queued, pool);
    QVERIFY(Worker::busy(queued));
    release.release();
    QVERIFY(pool.waitForDone(5000));
    QVERIFY(!Worker::busy(queued));
    // Puts back the default thread count for the tests that follow.
    pool.setMaxThreadCount(QThread::idealThreadCount());
}

void WorkerTest::poolKeepsAndNeverDeletesHeldWorker()
{
    Recording rec;
    auto worker = Worker::create([](WorkerCallbacks&) { return 1; });
    rec.attach(worker->signals, this);
    // QThreadPool deletes a runnable after its run only when autoDelete is true; here the shared
    // pointer owns the worker.
    QVERIFY(!worker->autoDelete());

    // Handing the raw runnable to the pool must not delete it either.
    pool.start(worker.get());
    QVERIFY(pool.waitForDone(5000));
    QTRY_VERIFY(rec.done());
    // A count of 1 means that nothing but this test still refers to the worker after the run.
    QCOMPARE(worker.use_count(), 1);

    // The held worker stays usable and can report its state and run again.
    QVERIFY(!worker->running());
    Worker::start(worker, pool);
    QVERIFY(pool.waitForDone(5000));
    // done() is already true from the first run, so the second is recognised by its count.
    QTRY_COMPARE(rec.events.count(QStringLiteral("finished")), 2);
    QCOMPARE(worker.use_count(), 1);
}

void WorkerTest::droppedWorkerIsReleasedAfterItsRun()
{
    QSemaphore release;
    Recording rec;
    auto worker = Worker::create([&](WorkerCallbacks& cb) {
        release.acquire();
        cb.data_callback(QStringLiteral("late"));
        return 2;
    });
    rec.attach(worker->signals, this);
    // Watches the worker without keeping it alive; the QPointer below does the same for the
    // signals object and turns null when that is destroyed.
    const std::weak_ptr<Worker> watch = worker;
    const QPointer<WorkerSignals> signals = worker->signals;

    Worker::start(worker, pool);
    worker.reset(); // the starter lets go while the task still runs
    // The task is still blocked on release, so the run itself must be holding a reference now that
    // the test has given up its own.
    QVERIFY(!watch.expired());
    release.release();
    QVERIFY(pool.waitForDone(5000));

    // Checked before any event is processed: the worker is gone although its queued signals have
    // not been delivered yet.
    QVERIFY(watch.expired());
    // Signals emitted before the release still arrive, then the carrier goes.
    QTRY_VERIFY(rec.done());
    QCOMPARE(rec.events, QStringList({"data", "result", "finished"}));
    // Polled with events running, since the signals object may outlive the worker for a while.
    QTRY_VERIFY(signals.isNull());
}

QTEST_MAIN(WorkerTest)
#include "worker_test.moc"
