// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/WholeVideoPresenter.h"

#include "AnalysisPipeline.h"
#include "session/AnalysisSession.h"
#include "util/Multithreading.h"
#include "views/WholeVideoProgressView.h"
#include "widgets/MessageDialog.h"

#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <exception>
#include <string>
#include <thread>

#include <sys/resource.h>

namespace whole_video {

// What the run's worker and the user-interface thread share: the stop request, the
// pipeline to pass it to, and the count of batches sent but not yet stored.
struct RunControl {
    std::mutex mutex;
    std::condition_variable room;
    nembra::AnalysisPipeline* pipeline = nullptr;
    int unstored = 0;
    bool stopping = false;

    // User-interface thread: nothing more is decoded; a waiting worker goes on at once.
    void stop()
    {
        std::lock_guard lock(mutex);
        stopping = true;
        if (pipeline)
            pipeline->stop();
        room.notify_all();
    }
    // Worker: waits while `limit` batches are on their way (not once the run stops),
    // then counts the next one.
    void beforeSending(int limit)
    {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] { return stopping || unstored < limit; });
        ++unstored;
    }
    // User-interface thread: a batch has been taken in.
    void stored()
    {
        std::lock_guard lock(mutex);
        --unstored;
        room.notify_all();
    }
    void attach(nembra::AnalysisPipeline* running)
    {
        std::lock_guard lock(mutex);
        pipeline = running;
        if (pipeline && stopping)
            pipeline->stop();
    }
};

// How a run ended, for the user-interface thread.
struct RunEnd {
    // The frame that could not be read (the run ended before it).
    std::optional<int> unreadable_frame;
};

namespace {

// Batches the worker may send ahead of what the user-interface thread has stored.
constexpr int kBatchesAhead = 2;

// How much nicer than the user-interface thread the run's threads are: on a busy machine
// the window gets its turn first, and with the window idle the run loses nothing.
constexpr int kRunNiceness = 5;

// Runs the pipeline over frames first .. last of the loaded file (`input` opens it) and
// sends the results in batches through the data callback.
void measureFrames(const nembra::SourceOpener& input, int first, int last, const nembra::FrameSettings& settings,
                   int jobs, int batch_interval_ms, const std::shared_ptr<RunControl>& control,
                   const std::shared_ptr<RunEnd>& end, WorkerCallbacks& callbacks)
{
    using Clock = std::chrono::steady_clock;
    nembra::AnalysisPipeline pipeline({input}, {first, last}, jobs,
                                      [&settings](const cv::Mat& decoded, int frame, const nembra::RecordNumber& time) {
                                          return nembra::analyseDecodedFrame(decoded, frame, time, settings);
                                      });
    control->attach(&pipeline);
    struct Detach {
        RunControl& control;
        ~Detach() { control.attach(nullptr); }
    } detach{*control};

    auto batch = std::make_shared<std::vector<nembra::FrameResult>>();
    const auto interval = std::chrono::milliseconds(batch_interval_ms);
    // The first result goes at once, so the window shows the run has begun.
    Clock::time_point last_sent = Clock::now() - interval;
    const auto send = [&] {
        if (batch->empty())
            return;
        control->beforeSending(kBatchesAhead);
        callbacks.data_callback(QVariant::fromValue(whole_video::Batch(std::move(batch))));
        batch = std::make_shared<std::vector<nembra::FrameResult>>();
        last_sent = Clock::now();
    };
    int next = first;
    pipeline.run([&](const nembra::PipelineEvent& event) {
        switch (event.kind) {
        case nembra::PipelineEvent::Kind::Frame:
            next = event.result.frame + 1;
            batch->push_back(event.result);
            if (Clock::now() - last_sent >= interval)
                send();
            break;
        case nembra::PipelineEvent::Kind::FileFailed:
        case nembra::PipelineEvent::Kind::Note:
            // The file could not be opened, or ended before the frame asked for next.
            end->unreadable_frame = next;
            break;
        case nembra::PipelineEvent::Kind::FileOpened:
            break;
        }
    });
    send();
}

// The worker's body: measureFrames on a thread of its own, made nicer first, so that the
// pipeline's decoding and measuring threads (which take its niceness) do too; the pool's
// thread is left as it was.
void runPipeline(const nembra::SourceOpener& input, int first, int last, const nembra::FrameSettings& settings,
                 int jobs, int batch_interval_ms, const std::shared_ptr<RunControl>& control,
                 const std::shared_ptr<RunEnd>& end, WorkerCallbacks& callbacks)
{
    std::exception_ptr failure;
    std::thread runner([&] {
        errno = 0;
        const int niceness = getpriority(PRIO_PROCESS, 0);
        if (errno == 0)
            setpriority(PRIO_PROCESS, 0, niceness + kRunNiceness); // per thread on Linux
        try {
            measureFrames(input, first, last, settings, jobs, batch_interval_ms, control, end, callbacks);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    runner.join();
    if (failure)
        std::rethrow_exception(failure);
}

QString errorLine(int frame, const std::string& error)
{
    return QStringLiteral("Error at frame %1: ").arg(frame) + QString::fromStdString(error)
        + QStringLiteral(". Choose appropriate data or adjust ROI.");
}

} // namespace
} // namespace whole_video

Q_DECLARE_METATYPE(whole_video::Batch)

using whole_video::Batch;

WholeVideoPresenter::WholeVideoPresenter(WholeVideoProgressView* view, AnalysisSession* session)
    : QObject(view)
    , view(view)
    , session(session)
{
}

WholeVideoPresenter::~WholeVideoPresenter()
{
    // The worker must not wait for a user-interface thread that takes no more batches.
    if (control)
        control->stop();
}

void WholeVideoPresenter::analyseWholeVideo()
{
    if (worker_active) {
        session->postConsole(QStringLiteral("The previous whole-video analysis is still ending"), QStringLiteral("r"));
        return;
    }
    const nembra::contExperiment* record = session->contactRecord();
    if (!session->isVideo() || record->file_name.empty() || !session->pendantRecord()) {
        session->postConsole(QStringLiteral("Load a video to analyse it whole"), QStringLiteral("r"));
        return;
    }
    if (session->playing()) {
        session->postConsole(QStringLiteral("Stop the play-through to analyse the whole video"), QStringLiteral("r"));
        return;
    }

    // Everything the measurement reads is taken now, the file too: a reader of its own,
    // opened here from the session's (a sequence keeps its pictures, a stack its times).
    const nembra::FrameSettings settings = session->settings();
    std::shared_ptr<std::unique_ptr<nembra::FrameSource>> reader;
    try {
        reader = std::make_shared<std::unique_ptr<nembra::FrameSource>>(session->reopenSource());
    } catch (const std::exception& error) {
        session->postConsole(QStringLiteral("Whole-video analysis failed: ") + QString::fromStdString(error.what()),
                             QStringLiteral("r"));
        return;
    }
    const nembra::SourceOpener input = [reader] {
        if (!*reader)
            throw nembra::InputError("the file is not open");
        return std::move(*reader);
    };

    // As switching Analyse does, the run starts from empty records: they then hold this
    // run's results alone, as after a play-through.
    session->setAnalysing(false);
    session->clearResults();
    session->pendantRecord()->setCal(settings.mmPerPixel.value_or(0.0));
    // The current frame again without overlays, and its ROI image back in the record.
    session->refresh();

    first_frame = session->frameNumber();
    const int last_frame = record->length - 1;
    frames_asked = last_frame - first_frame + 1;
    frames_stored = 0;
    last_stored.reset();
    error_list.clear();
    cancelled = false;
    abandoned = false;

    session->setRunActive(true);
    view->progress_bar->setRange(0, std::max(1, frames_asked));
    view->progress_bar->setValue(0);
    view->frames_label->setText(QStringLiteral("Starting..."));
    view->rate_label->clear();
    view->time_left_label->clear();
    view->cancel_button->setEnabled(true);
    view->show();
    view->raise();
    session->postConsole(QStringLiteral("Analysing frames %1 to %2").arg(first_frame).arg(last_frame),
                         QStringLiteral("g"));

    control = std::make_shared<whole_video::RunControl>();
    run_end = std::make_shared<whole_video::RunEnd>();
    worker = Worker::create(whole_video::runPipeline, input, first_frame, last_frame, settings,
                            jobs > 0 ? jobs : std::max(1, QThread::idealThreadCount()), batch_interval_ms, control,
                            run_end);
    // A batch is taken in (and counted as stored) whatever becomes of it, so the worker
    // never waits for one that was dropped. After Cancel the frames measured meanwhile are
    // stored all the same; only an abandoned run drops them.
    connect(worker->signals, &WorkerSignals::data, this, [this, run = control](const QVariant& value) {
        if (run == control && !abandoned)
            storeBatch(value.value<Batch>());
        run->stored();
    });
    connect(worker->signals, &WorkerSignals::error, this,
            [this](const QString&, const QString& message, const QString&) {
                session->postConsole(QStringLiteral("Whole-video analysis failed: ") + message, QStringLiteral("r"));
            });
    connect(worker->signals, &WorkerSignals::finished, this, &WholeVideoPresenter::runFinished);
    worker_active = true;
    clock.start();
    Worker::start(worker, *session->analysisPool());
}

void WholeVideoPresenter::storeBatch(const Batch& batch)
{
    if (!batch || batch->empty())
        return;
    try {
        session->storeResults(*batch);
    } catch (const std::exception& error) {
        session->postConsole(QString::fromStdString(error.what()), QStringLiteral("r"));
        cancelAnalysis();
        return;
    }
    for (const nembra::FrameResult& result : *batch) {
        if (result.error)
            error_list << whole_video::errorLine(result.frame, *result.error);
        last_stored = result.frame;
        ++frames_stored;
    }
    showProgress();
    Q_EMIT batchStored(*last_stored);
}

void WholeVideoPresenter::showProgress()
{
    const double seconds = std::max(1e-3, clock.elapsed() / 1000.0);
    const double rate = frames_stored / seconds;
    const int left = std::max(0, frames_asked - frames_stored);
    view->progress_bar->setValue(frames_stored);
    view->frames_label->setText(QStringLiteral("Frame %1 of %2 measured (%3 of %4 frames)")
                                    .arg(last_stored.value_or(first_frame))
                                    .arg(first_frame + frames_asked - 1)
                                    .arg(frames_stored)
                                    .arg(frames_asked));
    view->rate_label->setText(QStringLiteral("%1 frames per second").arg(rate, 0, 'f', rate < 10.0 ? 1 : 0));
    const long long remaining = rate > 0.0 ? std::llround(left / rate) : 0;
    view->time_left_label->setText(QStringLiteral("%1:%2 left").arg(remaining / 60).arg(remaining % 60, 2, 10,
                                                                                          QLatin1Char('0')));
}

void WholeVideoPresenter::cancelAnalysis()
{
    if (!worker_active || cancelled || abandoned)
        return;
    cancelled = true;
    control->stop();
    view->frames_label->setText(QStringLiteral("Cancelling..."));
    view->cancel_button->setEnabled(false);
}

void WholeVideoPresenter::abandonAnalysis()
{
    if (!worker_active || abandoned)
        return;
    abandoned = true;
    control->stop();
    view->hide();
    session->setRunActive(false);
}

void WholeVideoPresenter::runFinished()
{
    worker_active = false;
    worker.reset();
    if (abandoned)
        return;
    view->hide();
    session->setRunActive(false);

    if (run_end && run_end->unreadable_frame && !cancelled)
        session->postConsole(QStringLiteral("Unable to read frame %1").arg(*run_end->unreadable_frame),
                             QStringLiteral("r"));
    const double seconds = clock.elapsed() / 1000.0;
    session->postConsole(QStringLiteral("%1 %2 frames in %3 s (%4 frames per second)")
                             .arg(cancelled ? QStringLiteral("Cancelled after") : QStringLiteral("Analysed"))
                             .arg(frames_stored)
                             .arg(seconds, 0, 'f', 1)
                             .arg(seconds > 0.0 ? frames_stored / seconds : 0.0, 0, 'f', 0),
                         cancelled ? QString() : QStringLiteral("g"));

    // The last frame measured becomes the current one, shown without overlays and with
    // its numbers in the results panel, as at the end of a play-through.
    if (last_stored) {
        if (session->frameNumber() == *last_stored || !session->goToFrame(*last_stored))
            session->refresh();
        Q_EMIT showResultsOf(*last_stored);
    }
    if (!error_list.isEmpty()) {
        const QString message = error_list.join(QLatin1Char('\n'));
        error_list.clear();
        MessageDialog(view->parentWidget(), QStringLiteral("Fitting Errors Encountered"), message).show();
    }
    Q_EMIT runEnded();
}
