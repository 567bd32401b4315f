// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ExperimentClass.h"
#include "FrameAnalysis.h"
#include "ImageProcessing.h"
#include "MediaKinds.h"
#include "PendantRun.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <opencv2/core/mat.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QThreadPool;
class QTimer;
class ResultsJournal;
namespace nembra {
class FrameSource;
}

// A file the session refused to load; what() is the reason the console shows.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file the session has opened and checked completely (its first frame read) but not yet
// loaded: AnalysisSession::load takes it. Meanwhile the caller may give a sequence or a
// stack its frame rate; nothing of the session has changed so far.
class OpenedFile {
public:
    OpenedFile();
    ~OpenedFile();
    OpenedFile(OpenedFile&&) noexcept;
    OpenedFile& operator=(OpenedFile&&) noexcept;

    nembra::MediaKind kind() const;
    // A sequence or a stack with no time table beside it: its times need a frame rate.
    bool needsFrameRate() const;
    // Frames per second (0 leaves the times unknown).
    void setFrameRate(double frames_per_second);

private:
    friend class AnalysisSession;
    std::string path;
    std::unique_ptr<nembra::FrameSource> source;
    cv::Mat first;
};

// What one measurement of the session gave: the per-frame result (stored in the records
// when it holds values) and, for a pendant drop, the drawing of its best fit or why that
// failed.
struct Measurement {
    nembra::FrameResult result;
    nembra::AnalysisType type = nembra::AnalysisType::Contact;
    std::optional<nembra::PendantFitDisplay> pendant_fit;
    std::optional<std::string> fit_error;
};
Q_DECLARE_METATYPE(Measurement)

// The measuring session behind the window: the loaded file (its frame source, opened once
// and read with exact seeks), the current frame and its number, the two experiment records,
// the settings every measurement copies when it starts, the analysis pool and a generation
// counter that drops the results of work started before the records were cleared. The
// presenters receive it when they are built and follow its signals; none of them holds
// any of this state itself.
//
// A load checks the new file completely (its first frame read) before it replaces
// anything; a refused load changes nothing. The play-through is paced here: the next
// frame is read once the measurements of the frame before have been stored or dropped,
// and no thread of the analysis pool waits for it.
//
// Every result stored is appended to the loaded file's results journal, which keeps it
// across a crash until it is saved; a load or Clear Data ends the journal of the results
// they drop (the window asks before a load drops unsaved ones).
//
// Threading: user-interface thread only. Measurements run on the analysis pool with a
// copy of what they read and hand their result back as a queued signal.
class AnalysisSession : public QObject {
    Q_OBJECT
public:
    explicit AnalysisSession(QObject* parent = nullptr);
    ~AnalysisSession() override;

    // ---- the loaded file
    // Opens a file for loading: a picture, a video, a TIFF stack, or (with
    // `sequence_of_siblings`) a picture with numbered siblings as their image sequence.
    // Throws LoadError when it cannot be read; the session is not touched either way.
    OpenedFile open(const QString& path, bool sequence_of_siblings = true) const;
    // Loads an opened file; the records are rebuilt for it (with the scale for the
    // pendant-drop record), the ROI becomes the centred half of the frame, the rotation 0,
    // Analyse off, and frame 0 is shown. A running play-through ends first. The file's
    // notes and warnings go to the console.
    void load(OpenedFile file, double mm_per_pixel);
    // open, then load; a sequence or a stack without a time table keeps unknown times.
    void load(const QString& path, double mm_per_pixel);
    // Closes the loaded file (at the window's close): no records, no frame, as before the
    // first load. Measurements still running are dropped.
    void unload();
    // A file of several frames to step through: a video, a sequence or a stack.
    bool isVideo() const;
    std::optional<nembra::MediaKind> kind() const;
    int frameCount() const;
    // What opens a reader of the loaded file of its own, at frame 0 (Analyse Whole Video),
    // later and on any thread (FrameSource::reopener); empty when nothing is loaded. Throws
    // InputError when the file is no longer there.
    std::function<std::unique_ptr<nembra::FrameSource>()> sourceReopener() const;
    // The records of the loaded file; none before the first load.
    nembra::contExperiment* contactRecord() { return contact_record ? &*contact_record : nullptr; }
    const nembra::contExperiment* contactRecord() const { return contact_record ? &*contact_record : nullptr; }
    nembra::pendExperiment* pendantRecord() { return pendant_record ? &*pendant_record : nullptr; }
    const nembra::pendExperiment* pendantRecord() const { return pendant_record ? &*pendant_record : nullptr; }

    // ---- the current frame
    int frameNumber() const { return frame_number; }
    // The frame as loaded: grey, 8-bit or (16-bit pictures and stacks) 16-bit, never
    // modified.
    const cv::Mat& frame() const { return grey_frame; }
    // The frame prepared with the current settings: what is shown and the ROI image the
    // measurements see.
    const nembra::PreparedFrame& prepared() const { return prepared_frame; }
    // Makes frame `frame` of a video the current one: it reads on when that is the next
    // frame, otherwise seeks to it exactly. False, with nothing changed, when it cannot
    // be read; the next read then seeks.
    bool goToFrame(int frame);
    // Prepares the current frame again (frameShown), and measures it when Analyse is on.
    void refresh();

    // ---- settings: every measurement copies them when it starts
    const nembra::FrameSettings& settings() const { return current_settings; }
    nembra::AnalysisType type() const { return current_settings.type; }
    nembra::RoiRect roi() const { return *current_settings.roi; }
    // The preparation's settings: a change refreshes the frame.
    void setRoi(const nembra::RoiRect& roi);
    void setRotation(double degrees);
    // The edge thresholds and the binary threshold (none: off); the frame is refreshed
    // by the caller (the threshold dialog refreshes it for every slider move).
    void setThresholds(int threshold1, int threshold2, std::optional<int> binary_threshold);
    // Read by the next measurement only.
    void setDensities(double drop_density, double air_density);
    void setMmPerPixel(double mm_per_pixel);
    void setMethod(nembra::MeasurementMethod method);
    // A new type drops the measurements still running (typeChanged).
    void setType(nembra::AnalysisType type);

    // ---- measuring
    bool analysing() const { return analysing_on; }
    // Whether frames are measured as they are shown ("Analyse"); analysingChanged.
    void setAnalysing(bool on);
    // Measures the current frame on the analysis pool with a copy of the settings. A
    // pendant-drop measurement is a single shot: it switches Analyse off.
    void measure();
    // Empties the records' results and drops the measurements still running.
    void clearResults();
    // Measurements of the current generation not yet ended.
    int measurementsInFlight() const { return in_flight; }
    QThreadPool* analysisPool() const { return pool; }
    // Stores a measurement's result (in frame coordinates) in the records and announces it
    // (measured): how every measurement of the session ends.
    void storeMeasurement(const Measurement& measurement);
    // Stores results measured elsewhere (Analyse Whole Video, a journal restored), in
    // frame coordinates; resultsStored follows. Throws nembra::EngineError for a frame
    // outside the records.
    void storeResults(const std::vector<nembra::FrameResult>& results);

    // ---- the results journal of the loaded file: every result stored is appended to it
    // and reaches its file within a second (ResultsJournal)
    // Frames with a result stored since the last save (or the load).
    int unsavedResults() const;
    // A save of the records begins: markResultsSaved then counts the results stored
    // before this as saved, and those stored since as still unsaved.
    void resultsSaveBegins();
    // The stored results have been saved (since resultsSaveBegins, the ones stored before it).
    void markResultsSaved();
    // The user gives up the unsaved results: the journal is removed.
    void discardJournal();
    // Writes what waits for the journal's file now.
    void flushJournal();

    // ---- the play-through: every frame after the current one, shown and, with Analyse
    // on, measured, one after the other
    bool playing() const { return playing_now; }
    // False (nothing starts) without a video, at its last frame, or during a run.
    bool play();
    // The play-through ends once the measurement in flight has been stored.
    void stop();
    // For the close: the play-through ends at once, without refreshing the frame.
    void abandonPlayThrough();

    // ---- a run that owns the records meanwhile (Analyse Whole Video): loads, play and
    // single measurements are refused
    bool runActive() const { return run_active; }
    void setRunActive(bool active);

    // ---- messages for the console and the status bar (the main presenter shows them)
    void postConsole(const QString& message, const QString& colour = QString());
    void postStatus(const QString& message, bool is_error);

Q_SIGNALS:
    void fileLoaded();
    // The current frame has been (re)prepared: show prepared().shown.
    void frameShown(int frame);
    void roiChanged(const nembra::RoiRect& roi);
    void typeChanged(nembra::AnalysisType type);
    void analysingChanged(bool on);
    void measurementStarted(int frame, nembra::AnalysisType type);
    // A measurement of this generation has ended; its values are in the records.
    void measured(const Measurement& measurement);
    void resultsCleared();
    // Results stored by storeResults, for frames first to last.
    void resultsStored(nembra::AnalysisType type, int first, int last);
    void playingChanged(bool playing);
    // After a play-through (not an abandoned one): Analyse is off, the frame refreshed.
    void playThroughEnded();
    void runActiveChanged(bool active);
    void consoleMessage(const QString& message, const QString& colour);
    void statusMessage(const QString& message, bool is_error);

private:
    void newGeneration();
    void measurementEnded(const Measurement& measurement);
    void store(const nembra::FrameResult& result);
    void scheduleStep();
    void playStep();
    void endPlayThrough();
    void startJournal(const std::string& file, int frames);

    QThreadPool* pool;
    std::unique_ptr<ResultsJournal> journal;
    // Flushes the journal at most a quarter of a second after a result.
    QTimer* journal_timer;
    std::unique_ptr<nembra::FrameSource> source;
    std::optional<nembra::contExperiment> contact_record;
    std::optional<nembra::pendExperiment> pendant_record;
    cv::Mat grey_frame;
    cv::Mat decoded; // reused by every read
    nembra::PreparedFrame prepared_frame;
    int frame_number = 0;
    nembra::FrameSettings current_settings;
    bool analysing_on = false;
    unsigned generation = 0;
    int in_flight = 0;
    bool playing_now = false;
    bool stop_requested = false;
    // The play-through waits for the measurements of the frame it showed.
    bool awaiting_results = false;
    bool run_active = false;
};
