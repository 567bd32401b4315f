// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/AnalysisSession.h"

#include "EngineError.h"
#include "FrameSource.h"
#include "GreyConversion.h"
#include "session/ResultsJournal.h"
#include "util/Multithreading.h"

#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>


namespace {

// Waits without freezing the window: paints and timers go on, user input waits.
void pause(int milliseconds)
{
    // The nested loop still delivers timers and queued calls, so the session's own slots can run
    // before this returns. A caller must not rely on state it read before the pause.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Why a video was refused: the program's long-standing text, with the reason where there is more to
// say than that it could not be opened.
LoadError videoRefused(const std::string& reason)
{
    if (reason.empty() || reason == "cannot be opened as a video")
        return LoadError("Error in video load");
    return LoadError("Error in video load: " + reason);
}

} // namespace

namespace {

// A result reaches the journal's file at most this long after it was stored.
constexpr int kJournalFlushMs = 250;

} // namespace

AnalysisSession::AnalysisSession(QObject* parent)
    : QObject(parent)
    , pool(new QThreadPool(this))
    , journal_timer(new QTimer(this))
{
    qRegisterMetaType<Measurement>();
    current_settings.roi = nembra::RoiRect{480.0, 270.0, 960.0, 540.0};
    journal_timer->setSingleShot(true);
    journal_timer->setInterval(kJournalFlushMs);
    connect(journal_timer, &QTimer::timeout, this, &AnalysisSession::flushJournal);
}

// The pool is a child object, deleted by QObject's destructor after this class's members are gone,
// and its deletion waits for running tasks. A task must therefore work on captured copies and not
// reach into the session.
AnalysisSession::~AnalysisSession()
{
    // Results still on their way are for nobody now.
    ++generation;
}

void AnalysisSession::startJournal(const std::string& file, int frames)
{
    if (journal)
        journal->discard();
    journal = std::make_unique<ResultsJournal>(QString::fromStdString(file), frames);
}

int AnalysisSession::unsavedResults() const { return journal ? journal->unsaved() : 0; }

void AnalysisSession::resultsSaveBegins()
{
    if (journal)
        journal->saveBegins();
}

void AnalysisSession::markResultsSaved()
{
    if (!journal)
        return;
    journal->markSaved();
    flushJournal();
}

void AnalysisSession::discardJournal()
{
    journal_timer->stop();
    if (journal)
        journal->discard();
}

void AnalysisSession::flushJournal()
{
    journal_timer->stop();
    if (journal && !journal->flush())
        journal_timer->start();
}


// ---------------------------------------------------------------- the loaded file

OpenedFile::OpenedFile() = default;
OpenedFile::~OpenedFile() = default;
OpenedFile::OpenedFile(OpenedFile&&) noexcept = default;
OpenedFile& OpenedFile::operator=(OpenedFile&&) noexcept = default;

nembra::MediaKind OpenedFile::kind() const { return source ? source->kind() : nembra::MediaKind::Picture; }

bool OpenedFile::needsFrameRate() const { return source && source->needsFrameRate(); }

void OpenedFile::setFrameRate(double frames_per_second)
{
    if (source)
        source->setFrameRate(frames_per_second);
}

bool AnalysisSession::isVideo() const { return contact_record && contact_record->file_type == 0; }

std::optional<nembra::MediaKind> AnalysisSession::kind() const
{
    return source ? std::optional(source->kind()) : std::nullopt;
}

int AnalysisSession::frameCount() const { return contact_record ? contact_record->length : 0; }

nembra::FrameSource::Opener AnalysisSession::sourceReopener() const
{
    return source ? source->reopener() : nembra::FrameSource::Opener();
}

OpenedFile AnalysisSession::open(const QString& path, bool sequence_of_siblings) const
{
    OpenedFile file;
    file.path = path.toStdString();
    const std::optional<nembra::FileType> type = nembra::fileTypeOf(file.path);
    const bool video = type && type->family == nembra::FileFamily::Video;
    try {
        // The window's way to a sequence: any one of its pictures.
        file.source = nembra::FrameSource::open(nembra::MediaInput{file.path, sequence_of_siblings, std::nullopt, {}});
        bool read = file.source->read(file.first);
        if (!read && video) {
            // A file just written (a recording) may need a moment.
            pause(1000);
            read = file.source->seek(0) && file.source->read(file.first);
        }
        if (!read || file.first.empty() || file.source->frameCount() < 1)
            throw nembra::InputError(video ? "" : "its first frame cannot be read");
    } catch (const nembra::InputError& error) {
        if (video)
            throw videoRefused(error.what());
        throw LoadError(error.what());
    }
    return file;
}

void AnalysisSession::load(const QString& path, double mm_per_pixel) { load(open(path), mm_per_pixel); }

void AnalysisSession::load(OpenedFile opened, double mm_per_pixel)
{
    // Accepted: from here on the new file replaces the old one.
    if (playing_now)
        endPlayThrough();
    newGeneration();
    source = std::move(opened.source);
    grey_frame = nembra::toGrey(nembra::reducedIfEightBit(opened.first));
    frame_number = 0;
    const int frames = source->frameCount();
    const bool several = source->kind() != nembra::MediaKind::Picture;
    contact_record.emplace();
    contact_record->createData(opened.path, frames, grey_frame.cols, grey_frame.rows, source->times(),
                               several ? 0 : 1);
    pendant_record.emplace();
    pendant_record->createData(frames, mm_per_pixel);
    current_settings.roi = nembra::defaultRoi(grey_frame.cols, grey_frame.rows);
    current_settings.rotation = 0.0;
    current_settings.mmPerPixel = mm_per_pixel;
    // The results of the file before are dropped with their journal.
    startJournal(opened.path, frames);
    setAnalysing(false);
    // What the file turned out to be, and what to look at, before its first frame is shown.
    for (const std::string& note : source->notes())
        postConsole(QString::fromStdString(note), QStringLiteral("b"));
    for (const std::string& warning : source->warnings())
        postConsole(QString::fromStdString(warning), QStringLiteral("r"));
    // A sequence's or a stack's times: from its time table (which its notes name), else
    // from the frame rate given.
    const bool timed_by_user = source->kind() == nembra::MediaKind::ImageSequence
                               || source->kind() == nembra::MediaKind::TiffStack;
    if (timed_by_user && !source->times().isListed()) {
        const double interval = source->interval();
        postConsole(interval > 0.0 ? QStringLiteral("%1 frames per second").arg(1.0 / interval, 0, 'g', 6)
                                   : QStringLiteral("No frame rate: every time is 0"),
                    QStringLiteral("b"));
    }
    Q_EMIT fileLoaded();
    Q_EMIT roiChanged(*current_settings.roi);
    refresh();
}

void AnalysisSession::unload()
{
    abandonPlayThrough();
    newGeneration();
    // A journal still holding results is kept for the next start: the close discards
    // it first when the user gave them up.
    flushJournal();
    journal.reset();
    source.reset();
    contact_record.reset();
    pendant_record.reset();
    grey_frame.release();
    prepared_frame = {};
    frame_number = 0;
    setAnalysing(false);
}

// ---------------------------------------------------------------- the current frame

bool AnalysisSession::goToFrame(int frame)
{
    if (!isVideo() || !source || frame < 0 || frame >= frameCount())
        return false;
    try {
        if (!source->seek(frame) || !source->read(decoded))
            return false;
    } catch (const nembra::InputError& error) {
        // A frame that is there but cannot be decoded (a damaged picture of a sequence).
        postConsole(QStringLiteral("Frame %1: ").arg(frame) + QString::fromStdString(error.what()),
                    QStringLiteral("r"));
        return false;
    }
    grey_frame = nembra::toGrey(nembra::reducedIfEightBit(decoded));
    frame_number = frame;
    refresh();
    return true;
}

void AnalysisSession::refresh()
{
    if (!contact_record || grey_frame.empty())
        return;
    prepared_frame = nembra::prepareFrame(grey_frame, nembra::prepareOptions(current_settings, *current_settings.roi));
    contact_record->setRoiImage(frame_number, prepared_frame.roiImage);
    Q_EMIT frameShown(frame_number);
    if (analysing_on)
        measure();
}

// ---------------------------------------------------------------- settings

void AnalysisSession::setRoi(const nembra::RoiRect& roi)
{
    const nembra::RoiRect& now = *current_settings.roi;
    if (roi.x == now.x && roi.y == now.y && roi.width == now.width && roi.height == now.height)
        return;
    // Stored before the signal, so a slot that sets the same rectangle again returns at the
    // comparison above instead of looping.
    current_settings.roi = roi;
    Q_EMIT roiChanged(roi);
    refresh();
}

void AnalysisSession::setRotation(double degrees)
{
    if (degrees == current_settings.rotation)
        return;
    current_settings.rotation = degrees;
    refresh();
}

void AnalysisSession::setThresholds(int threshold1, int threshold2, std::optional<int> binary_threshold)
{
    current_settings.threshold1 = threshold1;
    current_settings.threshold2 = threshold2;
    current_settings.binaryThreshold = binary_threshold;
}

void AnalysisSession::setDensities(double drop_density, double air_density)
{
    current_settings.dropDensity = drop_density;
    current_settings.airDensity = air_density;
}

void AnalysisSession::setMmPerPixel(double mm_per_pixel) { current_settings.mmPerPixel = mm_per_pixel; }

void AnalysisSession::setMethod(nembra::MeasurementMethod method) { current_settings.method = method; }

void AnalysisSession::setType(nembra::AnalysisType type)
{
    if (type == current_settings.type)
        return;
    current_settings.type = type;
    newGeneration();
    Q_EMIT typeChanged(type);
}

// ---------------------------------------------------------------- measuring

void AnalysisSession::setAnalysing(bool on)
{
    // Callers may switch Analyse off without asking first; a call that changes nothing sends no
    // signal.
    if (on == analysing_on)
        return;
    analysing_on = on;
    Q_EMIT analysingChanged(on);
}

void AnalysisSession::newGeneration()
{
    // Running tasks are not interrupted; their results are ignored on arrival. One started in
    // generation 4 finds 5 and returns without lowering in_flight, which is why the count can be
    // zeroed here and not go negative later.
    ++generation;
    in_flight = 0;
    // A play-through waiting for a result goes on: none will come.
    if (playing_now && awaiting_results) {
        // Cleared before the step is queued, since playStep returns at once while it is set.
        awaiting_results = false;
        scheduleStep();
    }
}

void AnalysisSession::clearResults()
{
    newGeneration();
    if (contact_record && !contact_record->file_name.empty()) {
        contact_record->createDataDict();
        if (pendant_record)
            pendant_record->createDataDict();
        startJournal(contact_record->file_name, contact_record->length);
    }
    Q_EMIT resultsCleared();
}

void AnalysisSession::measure()
{
    if (!contact_record || run_active)
        return;
    const int frame = frame_number;
    const nembra::FrameSettings settings = current_settings;
    // The frame was prepared before the method or the analysis type changed: a refined
    // contact angle needs the rows below the ROI as well.
    const nembra::PrepareOptions options = nembra::prepareOptions(settings, *settings.roi);
    const nembra::PreparedFrame prepared = options.rowsBelow > 0 && prepared_frame.extendedRoiImage.empty()
        ? nembra::prepareFrame(grey_frame, options)
        : prepared_frame;
    const nembra::RecordNumber time = contact_record->times.at(frame);
    if (settings.type == nembra::AnalysisType::Pendant) {
        // A pendant measurement is a single shot; the stored results stay.
        setAnalysing(false);
        if (pendant_record)
            pendant_record->setCal(settings.mmPerPixel.value_or(0.0));
    }
    Q_EMIT measurementStarted(frame, settings.type);

    auto worker = Worker::create([frame, settings, prepared, time]() {
        Measurement measurement;
        measurement.type = settings.type;
        measurement.result = nembra::measurePreparedFrame(prepared, *settings.roi, frame, time, settings);
        if (measurement.result.pendant) {
            // The best fit, redone for drawing against the same edge.
            const cv::Point2d origin = nembra::roiCutOrigin(*settings.roi);
            try {
                measurement.pendant_fit = nembra::pendGetEdgesAndFit(nembra::pendantInputs(prepared.roiImage, frame, settings),
                                                                     measurement.result.pendant, origin.x, origin.y);
            } catch (const std::exception& error) {
                measurement.fit_error = error.what();
            }
        }
        return measurement;
    });
    const unsigned started_in = generation;
    connect(worker->signals, &WorkerSignals::result, this, [this, started_in](const QVariant& value) {
        if (started_in == generation)
            measurementEnded(value.value<Measurement>());
    });
    connect(worker->signals, &WorkerSignals::error, this,
            [this, started_in, frame, type = settings.type](const QString&, const QString& message, const QString&) {
                if (started_in != generation)
                    return;
                Measurement failed;
                failed.type = type;
                failed.result.frame = frame;
                failed.result.error = message.toStdString();
                measurementEnded(failed);
            });
    ++in_flight;
    Worker::start(worker, *pool);
}

void AnalysisSession::store(const nembra::FrameResult& result)
{
    if (result.contact && contact_record)
        contact_record->storeFrameResult(*result.contact);
    if (result.pendant && pendant_record) {
        pendant_record->setMeasurement(*result.pendant);
        // The two records hold the same frames: the saved table's frame numbers and times
        // come from the contact-angle record.
        if (contact_record)
            contact_record->holdFrame(result.pendant->framenum);
    }
    if (journal && (result.contact || result.pendant)) {
        journal->append(result);
        if (!journal_timer->isActive())
            journal_timer->start();
    }
}

void AnalysisSession::storeMeasurement(const Measurement& measurement)
{
    try {
        store(measurement.result);
    } catch (const nembra::EngineError& error) {
        // A frame the records do not hold (a video longer than its header said).
        postConsole(QString::fromStdString(error.what()), QStringLiteral("r"));
    }
    // Sent even when storing failed, so listeners hear of the end in both cases.
    Q_EMIT measured(measurement);
}

void AnalysisSession::measurementEnded(const Measurement& measurement)
{
    // Lowered first, so slots of measured see the new count. One of them may start another
    // measurement, and the test below then keeps the play-through waiting for it.
    --in_flight;
    storeMeasurement(measurement);
    if (playing_now && awaiting_results && in_flight == 0) {
        awaiting_results = false;
        scheduleStep();
    }
}

void AnalysisSession::storeResults(const std::vector<nembra::FrameResult>& results)
{
    std::optional<nembra::AnalysisType> type;
    int first = 0, last = 0;
    for (const nembra::FrameResult& result : results) {
        store(result);
        if (!result.contact && !result.pendant)
            continue;
        first = type ? std::min(first, result.frame) : result.frame;
        last = type ? std::max(last, result.frame) : result.frame;
        type = result.contact ? nembra::AnalysisType::Contact : nembra::AnalysisType::Pendant;
    }
    if (type)
        Q_EMIT resultsStored(*type, first, last);
}

// ---------------------------------------------------------------- the play-through

bool AnalysisSession::play()
{
    if (playing_now || run_active || !isVideo() || frame_number >= frameCount() - 1)
        return false;
    playing_now = true;
    stop_requested = false;
    awaiting_results = false;
    Q_EMIT playingChanged(true);
    scheduleStep();
    return true;
}

void AnalysisSession::stop()
{
    if (!playing_now)
        return;
    stop_requested = true;
    // While a result is awaited, measurementEnded queues the step that sees the request. Otherwise
    // a step may be queued already, and whichever comes second finds playing_now false.
    if (!awaiting_results)
        scheduleStep();
}

void AnalysisSession::abandonPlayThrough()
{
    if (!playing_now)
        return;
    // A step still in the event queue is not removed; playStep sees this flag and returns.
    playing_now = false;
    stop_requested = false;
    awaiting_results = false;
    Q_EMIT playingChanged(false);
}

void AnalysisSession::scheduleStep()
{
    // Queued, so that the window paints and handles input between two frames.
    QMetaObject::invokeMethod(this, &AnalysisSession::playStep, Qt::QueuedConnection);
}

void AnalysisSession::playStep()
{
    if (!playing_now || awaiting_results)
        return;
    // A measurement started since (the ROI moved, say) is waited for too.
    if (in_flight > 0) {
        awaiting_results = true;
        return;
    }
    const int next = frame_number + 1;
    // With 100 frames and frame 99 shown, next is 100 and the play-through ends.
    if (stop_requested || next >= frameCount()) {
        endPlayThrough();
        return;
    }
    if (!goToFrame(next)) {
        postConsole(QStringLiteral("Unable to read frame %1").arg(next), QStringLiteral("r"));
        endPlayThrough();
        return;
    }
    // With Analyse on, goToFrame has just started a measurement, whose end queues the next step. A
    // pendant measurement switches Analyse off, so the frames after it are shown without being
    // measured.
    if (in_flight > 0)
        awaiting_results = true;
    else
        scheduleStep();
}

void AnalysisSession::endPlayThrough()
{
    // The flags are cleared before the signals, so slots already find the play-through over.
    // Analyse goes off before the refresh, or the last frame would be measured a second time.
    playing_now = false;
    stop_requested = false;
    awaiting_results = false;
    // Later frame changes are not measured; the stored results stay.
    setAnalysing(false);
    Q_EMIT playingChanged(false);
    refresh();
    Q_EMIT playThroughEnded();
}

// ---------------------------------------------------------------- runs and messages

void AnalysisSession::setRunActive(bool active)
{
    if (active == run_active)
        return;
    // Ended before run_active is set, so its signals go out while the session is not yet reserved
    // for the run; afterwards play and measure return early.
    if (active && playing_now)
        endPlayThrough();
    run_active = active;
    Q_EMIT runActiveChanged(active);
}

void AnalysisSession::postConsole(const QString& message, const QString& colour)
{
    Q_EMIT consoleMessage(message, colour);
}

void AnalysisSession::postStatus(const QString& message, bool is_error) { Q_EMIT statusMessage(message, is_error); }
