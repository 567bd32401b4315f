// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameAnalysis.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class AnalysisSession;
class Worker;
class WholeVideoProgressView;

namespace whole_video {
struct RunControl;
struct RunEnd;
using Batch = std::shared_ptr<const std::vector<nembra::FrameResult>>;
} // namespace whole_video

// Tools > "Analyse Whole Video": every frame from the current one to the last, measured
// at full speed with the pipeline nembra-ca uses (decoded in order on one thread,
// measured on several with the per-frame measurement, delivered in frame order), with a
// copy of the session's settings taken when the run starts. The results go into the
// session's records; failed frames are listed in the "Fitting Errors Encountered" window
// at the end. While a run lasts the session refuses loads, play-throughs and single
// measurements.
//
// Threading: the run's worker on the analysis pool drives the pipeline (whose decoding
// and measuring threads it starts and joins) and hands the results to the user-interface
// thread in batches, at most one per batch_interval_ms and never more than two ahead of
// what has been stored. Everything else here runs on the user-interface thread.
class WholeVideoPresenter : public QObject {
    Q_OBJECT
public:
    WholeVideoPresenter(WholeVideoProgressView* view, AnalysisSession* session);
    ~WholeVideoPresenter() override;

    WholeVideoProgressView* view;
    AnalysisSession* session;
    // The shortest time between two batches of results, in milliseconds.
    int batch_interval_ms = 100;
    // Measuring threads of a run; 0: one per processor.
    int jobs = 0;
    // Texts of the frames that failed in the running run.
    QStringList error_list;

    // Starts a run over the loaded video from the current frame; refused with a red
    // console line when no video is loaded or a play-through runs.
    void analyseWholeVideo();
    // The progress window's Cancel: nothing more is decoded; every frame already measured
    // is stored, and the run ends as it would at the last frame.
    void cancelAnalysis();
    // Before another file is loaded and when the main window closes: the run stops, what
    // is still on its way is dropped, and its end shows nothing.
    void abandonAnalysis();
    // From the start of a run until its worker has finished.
    bool running() const { return worker_active; }
    // Frames stored by the current (or last) run and the last of them.
    int framesStored() const { return frames_stored; }
    std::optional<int> lastFrameStored() const { return last_stored; }

Q_SIGNALS:
    // A batch of results has been stored; `last_frame` is its last frame.
    void batchStored(int last_frame);
    // At a run's end: the last frame measured, now the current one, for the results panel.
    void showResultsOf(int frame);
    // A run's end has been shown (not sent for an abandoned run).
    void runEnded();

private:
    void storeBatch(const whole_video::Batch& batch);
    void runFinished();
    void endRun();
    void showProgress();

    QElapsedTimer clock;
    std::shared_ptr<Worker> worker;
    std::shared_ptr<whole_video::RunControl> control;
    std::shared_ptr<whole_video::RunEnd> run_end;
    bool worker_active = false;
    bool cancelled = false;
    bool abandoned = false;
    int first_frame = 0;
    int frames_asked = 0;
    int frames_stored = 0;
    std::optional<int> last_stored;
};
