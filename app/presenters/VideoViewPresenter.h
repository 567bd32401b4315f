// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactAngleAnalyser.h"

#include "util/Multithreading.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

class MainWindow;
class MainWindowPresenter;
class VideoView;
class Worker;

// The analysis view's logic: the frame pipeline that prepares every shown frame for
// measurement, and the contact-angle run that measures it on the analysis pool.
// User-interface thread only; the analysis workers receive copies of what they read.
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
                                                 int framenum);
    // Stores and shows a result. `roi` is the ROI its image was cut with (the record's
    // current ROI when not given): the box may have moved while the worker ran, and the
    // result's points are relative to the ROI of its image.
    void contactAnaPlot(const nembra::ContactAngleResult& result,
                        const std::optional<std::array<double, 4>>& roi = std::nullopt);
    void ang_ana(double left_angle, double right_angle, double average_angle, double left_rmse, double right_rmse);
    void warn(const QString& message = QString());
    void anaError(const QString& type, const QString& message, const QString& trace);
    void contAnaComplete();

    // Every analysis belongs to the generation in force when its worker started. A load,
    // Clear Data, switching Analyse and changing the analysis type begin a new one: the
    // results, errors and status messages of older workers then describe data that is
    // gone or no longer asked for, and are dropped when they arrive.
    void discardRunningAnalyses() { ++analysis_generation; }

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
    void drawResultOverlays(int frame);

    std::shared_ptr<Worker> worker; // the worker started last
    unsigned analysis_generation = 0;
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
