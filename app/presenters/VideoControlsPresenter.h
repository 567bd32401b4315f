// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class MainWindow;
class VideoControlsView;
class VideoViewPresenter;
class Worker;
struct WorkerCallbacks;

// Frame navigation and play-through analysis. Stepping and seeking read frames on the
// user-interface thread; a play-through runs `playAnalyser` on the analysis pool, which
// asks for one frame after another (its `progress` signal) and waits, with bounded
// 10 ms polls, until the frame has been painted and, with Analyse on, its result drawn.
//
// Threading: everything here runs on the user-interface thread except playAnalyser. The
// worker touches no widget and no capture: it reads the atomics below (kept current on
// the user-interface thread) and hands its messages to the user-interface thread as
// queued calls, never waiting for them.
class VideoControlsPresenter : public QObject {
    Q_OBJECT
public:
    VideoControlsPresenter(VideoControlsView* controls, MainWindow* main_window);
    ~VideoControlsPresenter() override;

    VideoControlsView* controls;
    MainWindow* main_window;
    // True while no play-through runs; chooses the play button's icon.
    bool finished = true;
    // Frame pending: set by the play-through for each frame, cleared when the analysis
    // view has painted it (see framePainted).
    std::atomic<bool> updating_frame{false};
    // A paint of the analysis view. It clears the frame pending only once the frame asked
    // for has been read: the picture before it is repainted whenever a late result draws
    // its overlay, and that paint must not end the wait for the next frame.
    void framePainted();
    // Plot pending: set for each frame to whether Analyse is on, cleared when the edge
    // overlay has changed, when an analysis reports an error, and when fits are cleared.
    std::atomic<bool> updating_plot{false};
    std::shared_ptr<Worker> playworker;

    void configureButtons(const QString& color);
    void enableVideoControls(bool enable, int framenum);
    void swapPlayPauseButton();

    // Runs on every toggle of the play button: starts a play-through when checked.
    void playVideo();
    // The play-through loop (worker thread).
    void playAnalyser(WorkerCallbacks& callbacks);
    // Shows frame `framenum` of a play-through.
    void playerProgress(int framenum);
    // Ends a play-through: play and Analyse off, the frame shown without fits, the
    // fitting errors met on the way in one window.
    void playerFinished();
    // playerFinished() when a play-through runs (before another file is loaded).
    void stopVideo();

    // Whether a play-through has started and its worker has not reported finished yet.
    bool playThroughRunning() const { return worker_active || !finished; }
    // For shutdown, when nothing will be painted any more: unchecks play and releases
    // the worker's waits, so that it returns within one poll. No frame is shown and no
    // errors window follows.
    void stopPlayThrough();

    // Reads the next frame of the open video and shows it.
    void readNextFrame();
    // After a frame was read: show it, and re-enable the controls unless playing.
    void readFinished();
    // Outside a play-through, a frame that could not be read: a red console line names
    // it, and the controls come back for the frame still shown.
    void readFailed();
    // Makes `frame` the current frame again (its picture is shown already): the index,
    // the slider and the spin box, without reading; the controls as for that frame.
    void restoreFrame(int frame);
    // The worker's mark before it asks for `frame`: frame pending, and plot pending when
    // Analyse is on.
    void updatingFrame(int frame);

    void firstFrameButtonClicked();
    void previousFrameButtonClicked();
    void nextFrameButtonClicked();
    void lastFrameButtonClicked();
    void frameSpinBoxChanged(int value);
    void setFrameNum(int framenum);

private:
    bool playChecked() const;
    void analyseToggled(bool checked);
    void workerFinished();
    // Queued to the user-interface thread from the play-through worker.
    void postConsole(const QString& message);
    void postEnableControls();
    void setPlayIcon(const QString& color);

    // Thread-safe copies of what the play-through worker reads.
    std::atomic<bool> play_requested{false};
    std::atomic<bool> analyse_on{false};
    std::atomic<int> last_frame{0};
    std::atomic<int> start_frame{0};
    // Whether the play-through's end waits for the analyses still running (not after a
    // shutdown's stop), and whose count it reads (set before the worker starts).
    std::atomic<bool> await_results{false};
    const VideoViewPresenter* analyses = nullptr;
    // The frame the play-through has asked for last.
    std::atomic<int> awaited_frame{-1};
    // In the play-through's worker, at its end: waits for the analyses still running.
    void awaitResultsInFlight() const;

    // A play-through's worker has been started and has not reported finished.
    bool worker_active = false;
    // The frame whose picture is shown, to come back to when a read fails.
    int shown_frame = 0;
};
