// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactAngleAnalyser.h"
#include "PendSettings.h"
#include "PendantRun.h"

#include "util/Multithreading.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

class LoadingGif;
class QTimer;
class MainWindow;
class MainWindowPresenter;
class VideoView;
class Worker;

// The analysis view's logic: the frame pipeline that prepares every shown frame for
// measurement, and the contact-angle and pendant-drop runs that measure it on the
// analysis pool. User-interface thread only; the analysis workers receive copies of
// what they read.
class VideoViewPresenter : public QObject {
    Q_OBJECT
public:
    VideoViewPresenter(VideoView* video_view, MainWindow* main_window);

    VideoView* video_view;
    MainWindow* main_window;
    // Texts of the analysis errors met during a play-through, shown at its end.
    QStringList error_list;
    // Edge thresholds read by the last frame update.
    int thresh_1 = 200;
    int thresh_2 = 100;
    // The grid of the pendant-drop search, shared read-only by every search.
    const nembra::PendSettings pendant_settings;

    MainWindowPresenter* main_window_presenter() const;
    // The current frame number of the frame navigation (0 while it has none).
    int framenum() const;
    // Whether a play-through runs (the frame navigation's play button is checked).
    bool playing() const;

    void setROI();
    void resetUI();
    void handleImageChanged();
    void handleEdgePlotChanged();
    void clearPlots();
    // The frame pipeline: rotation, binary threshold, display, blur, inversion, ROI
    // image; then the thresholds, the analysis (or cleared overlays) and the edge overlay.
    void updateFrame();

    // Starts the measurement of the current frame for the analysis type in force.
    void performAnalysis();
    // Worker body: measures one ROI image (a copy taken when the worker was started).
    static nembra::ContactAngleResult contactAna(const nembra::AnalyserContact& analyser, const cv::Mat& roi_image,
                                                 int framenum,
                                                 nembra::MeasurementMethod method = nembra::MeasurementMethod::Standard);
    // The measurement chosen with Tools > Refine Measurements, read when a worker starts.
    nembra::MeasurementMethod measurementMethod() const;
    // Stores and shows a result. `roi` is the ROI its image was cut with (the record's
    // current ROI when not given): the box may have moved while the worker ran, and the
    // result's points are relative to the ROI of its image.
    void contactAnaPlot(const nembra::ContactAngleResult& result,
                        const std::optional<std::array<double, 4>>& roi = std::nullopt);
    void ang_ana(double left_angle, double right_angle, double average_angle, double left_rmse, double right_rmse);
    void warn(const QString& message = QString());
    // A failed analysis. `frame` is the frame the worker measured (the current one
    // when not given); a play-through lists the failure under it.
    void anaError(const QString& type, const QString& message, const QString& trace,
                  std::optional<int> frame = std::nullopt);
    void contAnaComplete();
    // Plots the contact-angle columns on the graph: at once, or during a play-through
    // at most every 250 ms. flushGraph() draws an update that is still due.
    void plotContactAngleGraph();
    void flushGraph();

    // The pendant-drop run: a grid search on one worker, then the display of its best
    // fit on a second one.
    // What a pendant worker reads, taken on the user-interface thread as it starts: the
    // current frame's ROI image, the thresholds, the densities and the calibration.
    nembra::PendantRunInputs pendantInputs() const;
    // Stores a search result (an empty one changes nothing) and plots the record.
    void pendUpdateGui(const std::optional<nembra::PendantRunResult>& result);
    // After the search, with or without error: the busy indicator goes, the display of
    // the best fit starts.
    void pendAnaComplete();
    // Draws the matched model over the outline and writes the four numbers.
    void pendDrawFit(const nembra::PendantFitDisplay& display);
    // Surface tension, RMSE and B with one decimal, the radius in millimetres.
    void displayPendantResults(double surface_tension, double rmse, double radius, double b);
    void pendantFitComplete();
    // The busy indicator of the running search (none when no search runs).
    LoadingGif* loadingIndicator() const;

    // Every analysis belongs to the generation in force when its worker started. A load,
    // Clear Data, switching Analyse and changing the analysis type begin a new one: the
    // results, errors and status messages of older workers then describe data that is
    // gone or no longer asked for, and are dropped when they arrive. A play-through waiting
    // for a result is released, as none will be drawn.
    void discardRunningAnalyses();

    // Analyses of the current generation whose worker has not finished; a measurement that
    // goes on to a second worker (the pendant fit after its search) counts until the last
    // one ends. Read by the play-through's worker, which waits for its last frame's result.
    int analysesInFlight() const { return in_flight.load(); }

    // Whether the records' ROI is the box's region; if not, stores the box's region and
    // updates the frame. For programmatic box changes that may leave the box where it was
    // (and so send no change notice) while the record holds another region.
    void syncROIWithBox();

    // Connects a signal of an analysis worker to `handler`, which runs only when the
    // signal arrives within the generation the worker was started in. Every analysis
    // worker's results and errors pass through here.
    template <typename Signal, typename Handler>
    void connectCurrent(const std::shared_ptr<Worker>& analysis_worker, Signal signal, Handler handler);

private:
    void plotGraphNow(); // redraws the graph from the contact-angle record
    void drawResultOverlays(int frame);
    void startPendantSearch();
    void pendantError(const QString& type, const QString& message, const QString& trace);
    void startWorker(); // starts `worker` on the analysis pool, counted in analysesInFlight()

    QPointer<LoadingGif> loading_gif;
    QTimer* graph_timer;

    std::shared_ptr<Worker> worker; // the worker started last
    unsigned analysis_generation = 0;
    std::atomic<int> in_flight{0};
};

template <typename Signal, typename Handler>
void VideoViewPresenter::connectCurrent(const std::shared_ptr<Worker>& analysis_worker, Signal signal,
                                        Handler handler)
{
    connect(analysis_worker->signals, signal, this,
            [this, generation = analysis_generation, handler](const auto&... arguments) {
                if (generation == analysis_generation)
                    handler(arguments...);
            });
}
