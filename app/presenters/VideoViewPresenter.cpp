// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/VideoViewPresenter.h"

#include "EdgeAnalyser.h"
#include "ImageProcessing.h"
#include "NumberFormat.h"
#include "PendantDropAnalyser.h"
#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/VideoControlsPresenter.h"
#include "util/Multithreading.h"
#include "views/CannySliderView.h"
#include "views/GraphView.h"
#include "views/PendantDropSettingsView.h"
#include "views/ResultsView.h"
#include "views/VideoControlsView.h"
#include "views/VideoView.h"
#include "widgets/LoadingGif.h"
#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"
#include "widgets/SignalImageItem.h"

#include <QDoubleSpinBox>
#include <QTimer>
#include <QSlider>

#include <cstdio>

Q_DECLARE_METATYPE(nembra::ContactAngleResult)
Q_DECLARE_METATYPE(std::optional<nembra::PendantRunResult>)
Q_DECLARE_METATYPE(nembra::PendantFitDisplay)

namespace {

QString fixed(double value, int decimals)
{
    return QString::fromStdString(nembra::formatFixed(value, decimals));
}

} // namespace

VideoViewPresenter::VideoViewPresenter(VideoView* video_view, MainWindow* main_window)
    : QObject(video_view)
    , video_view(video_view)
    , main_window(main_window)
    , graph_timer(new QTimer(this))
{
    graph_timer->setSingleShot(true);
    graph_timer->setInterval(250);
    connect(graph_timer, &QTimer::timeout, this, &VideoViewPresenter::plotGraphNow);
}

MainWindowPresenter* VideoViewPresenter::main_window_presenter() const
{
    return main_window->main_window_presenter;
}

int VideoViewPresenter::framenum() const { return video_view->video_controls->framenum; }
bool VideoViewPresenter::playing() const { return video_view->video_controls->play_button->isChecked(); }

void VideoViewPresenter::setROI()
{
    if (!video_view->cont_experiment)
        return;
    const QPointF origin = video_view->roi->pos();
    const QSizeF size = video_view->roi->size();
    video_view->cont_experiment->setROI({origin.x(), origin.y(), size.width(), size.height()});
    updateFrame();
}

void VideoViewPresenter::syncROIWithBox()
{
    if (!video_view->cont_experiment)
        return;
    const QPointF origin = video_view->roi->pos();
    const QSizeF size = video_view->roi->size();
    const std::array<double, 4> box{origin.x(), origin.y(), size.width(), size.height()};
    if (video_view->cont_experiment->roidata != box)
        setROI();
}

void VideoViewPresenter::resetUI()
{
    // Back to the first frame (as the first-frame button would, even while it is disabled).
    video_view->video_controls->video_controls_presenter->firstFrameButtonClicked();
    for (PlotDataItem* item : std::initializer_list<PlotDataItem*>{
             video_view->edgedata, video_view->needledataright, video_view->fitdataright, video_view->fitdataleft,
             video_view->linedataleft, video_view->linedataright, video_view->basedata})
        item->clear();
}

// The frame navigation's play-through waits on these two notifications; they only
// clear its pending flags. They run inside the drawing of a frame or a result, so they
// must not process other events: a queued result or user input handled there would
// interleave with the drawing of this one.
void VideoViewPresenter::handleImageChanged()
{
    video_view->video_controls->video_controls_presenter->framePainted();
}

void VideoViewPresenter::handleEdgePlotChanged()
{
    video_view->video_controls->video_controls_presenter->updating_plot = false;
}

void VideoViewPresenter::discardRunningAnalyses()
{
    ++analysis_generation;
    in_flight = 0;
    handleEdgePlotChanged();
}

void VideoViewPresenter::startWorker()
{
    ++in_flight;
    // Connected after the worker's own handlers, so a search that starts its fit when it
    // finishes is counted out only once the fit is counted in.
    connectCurrent(worker, &WorkerSignals::finished, [this] { --in_flight; });
    Worker::start(worker, *main_window->analysis_threadpool);
}

void VideoViewPresenter::clearPlots()
{
    for (PlotDataItem* item : std::initializer_list<PlotDataItem*>{
             video_view->fitscatter1, video_view->fitscatter2, video_view->fitdataleft, video_view->fitdataright,
             video_view->edgedata, video_view->needledataright, video_view->basedata, video_view->linedataleft,
             video_view->linedataright, video_view->edgedataleft, video_view->edgedataright})
        item->clear();
}

void VideoViewPresenter::updateFrame()
{
    // Nothing to prepare before the first frame is loaded.
    if (!video_view->cont_experiment || video_view->dispframe.empty())
        return;
    const auto& roidata = video_view->cont_experiment->roidata;
    CannySliderView* canny = main_window->canny_view;

    nembra::PrepareOptions options;
    options.roi = {roidata[0], roidata[1], roidata[2], roidata[3]};
    options.rotation = main_window->baseline_spinbox->value();
    if (main_window->bin_thresholding_action->isChecked())
        options.binaryThreshold = canny->binary_threshold_slider()->value();
    const nembra::PreparedFrame prepared = nembra::prepareFrame(video_view->dispframe, options);

    video_view->main_viewer->setImage(prepared.shown);
    video_view->cont_experiment->setRoiImage(framenum(), prepared.roiImage);

    thresh_1 = canny->edge_threshold_slider_1()->value();
    thresh_2 = canny->edge_threshold_slider_2()->value();
    main_window->contact_angle_analyser->setAnaThresh(thresh_1, thresh_2);

    if (main_window->analyse_action->isChecked())
        performAnalysis();
    else
        video_view->clearPlots();

    if (main_window_presenter()->toggle_canny && !prepared.roiImage.empty())
        video_view->threshimg->setImage(nembra::cannyEdges(prepared.roiImage, thresh_1, thresh_2));
    else
        video_view->threshimg->clear();
}

void VideoViewPresenter::performAnalysis()
{
    if (main_window->analysis_type != QLatin1String("Contact Angle")) {
        startPendantSearch();
        return;
    }
    warn();
    const int frame = framenum();
    const cv::Mat roi_image = video_view->cont_experiment->roiImage(frame);
    const std::array<double, 4> roi = video_view->cont_experiment->roidata;
    worker = Worker::create(
        [analyser = main_window->contact_angle_analyser.get(),
         method = measurementMethod()](const cv::Mat& image, int number, WorkerCallbacks& callbacks) {
            callbacks.data_callback(QVariant::fromValue(contactAna(*analyser, image, number, method)));
        },
        roi_image, frame);
    connectCurrent(worker, &WorkerSignals::error,
                   [this, frame](const QString& type, const QString& message, const QString& trace) {
                       anaError(type, message, trace, frame);
                   });
    connectCurrent(worker, &WorkerSignals::data, [this, roi](const QVariant& value) {
        contactAnaPlot(value.value<nembra::ContactAngleResult>(), roi);
    });
    connectCurrent(worker, &WorkerSignals::result, [this](const QVariant&) { contAnaComplete(); });
    startWorker();
}

nembra::ContactAngleResult VideoViewPresenter::contactAna(const nembra::AnalyserContact& analyser,
                                                          const cv::Mat& roi_image, int framenum,
                                                          nembra::MeasurementMethod method)
{
    return analyser.analyseFrame(roi_image, framenum, method);
}

nembra::MeasurementMethod VideoViewPresenter::measurementMethod() const
{
    return main_window->refine_action->isChecked() ? nembra::MeasurementMethod::Refined
                                                   : nembra::MeasurementMethod::Standard;
}

void VideoViewPresenter::contactAnaPlot(const nembra::ContactAngleResult& result,
                                        const std::optional<std::array<double, 4>>& roi)
{
    if (!video_view->cont_experiment)
        return;
    // The record moves the result into frame coordinates by its ROI's origin, so it
    // stores the result with the ROI of the measured image and then gets its own back.
    nembra::contExperiment& record = *video_view->cont_experiment;
    const std::array<double, 4> current = record.roidata;
    record.setROI(roi.value_or(current));
    try {
        record.setMeasurement(result);
    } catch (...) {
        record.setROI(current);
        throw;
    }
    record.setROI(current);
    if (result.fitType > 0)
        drawResultOverlays(result.framenum);
    else
        clearPlots();
    plotContactAngleGraph();
    ang_ana(result.angle1, result.angle2, result.averageAngle, result.leftRmse, result.rightRmse);
}

void VideoViewPresenter::plotContactAngleGraph()
{
    // Every graph update redraws all its points, so during a play-through the graph
    // follows at most every 250 ms instead of with every frame.
    if (playing()) {
        if (!graph_timer->isActive())
            graph_timer->start();
        return;
    }
    graph_timer->stop();
    plotGraphNow();
}

void VideoViewPresenter::flushGraph()
{
    if (graph_timer->isActive()) {
        graph_timer->stop();
        plotGraphNow();
    }
}

void VideoViewPresenter::plotGraphNow()
{
    if (video_view->cont_experiment)
        main_window->graph_view->plotContactAngleResults(*video_view->cont_experiment);
}

void VideoViewPresenter::drawResultOverlays(int frame)
{
    const nembra::contExperiment& record = *video_view->cont_experiment;
    const struct {
        const char* key;
        PlotDataItem* item;
    } overlays[] = {
        {"edge", video_view->edgedata},          {"left fit", video_view->fitdataleft},
        {"right fit", video_view->fitdataright}, {"baseintercepts", video_view->basedata},
        {"left line", video_view->linedataleft}, {"right line", video_view->linedataright},
    };
    for (const auto& overlay : overlays) {
        const auto& entry = record.points(overlay.key).at(static_cast<std::size_t>(frame));
        if (entry)
            overlay.item->setPoints(entry->points(), 0.5);
        else
            overlay.item->clear();
    }
}

void VideoViewPresenter::ang_ana(double left_angle, double right_angle, double average_angle, double left_rmse,
                                 double right_rmse)
{
    const QString degree = QStringLiteral("\u00B0");
    QString left_text = fixed(left_angle, 2) + degree;
    QString right_text = fixed(right_angle, 2) + degree;
    const QString average_text = fixed(average_angle, 2) + degree;
    QString left_rmse_text = fixed(left_rmse, 2);
    QString right_rmse_text = fixed(right_rmse, 2);
    if (left_rmse == 0.0 && right_rmse == 0.0) {
        right_text = QStringLiteral("N/A");
        right_rmse_text = QStringLiteral("N/A");
    }

    auto sig3 = [](double value) { return QString::fromStdString(nembra::formatThreeSignificant(value)); };
    if (left_rmse > 1 && right_rmse > 1)
        warn(QStringLiteral("RMSE is high: left: ") + sig3(left_rmse) + QStringLiteral(", right: ") + sig3(right_rmse));
    else if (left_rmse > 1)
        warn(QStringLiteral("Left RMSE is high: ") + sig3(left_rmse));
    else if (right_rmse > 1)
        warn(QStringLiteral("Right RMSE is high: ") + sig3(right_rmse));

    main_window->results_view->updateContactAngleResults(
        {left_text, left_rmse_text, right_text, right_rmse_text, average_text});
}

void VideoViewPresenter::warn(const QString& message)
{
    main_window_presenter()->updateStatusBar(message, true);
    if (!message.isEmpty())
        main_window_presenter()->updateConsole(message, QStringLiteral("r"));
}

void VideoViewPresenter::anaError(const QString& type, const QString& message, const QString& trace,
                                  std::optional<int> frame)
{
    Q_UNUSED(type);
    Q_UNUSED(trace);
    video_view->handleEdgePlotChanged();
    if (main_window->analysis_type == QLatin1String("Contact Angle")) {
        if (playing())
            error_list << QStringLiteral("Error at frame %1: ").arg(frame.value_or(framenum())) + message
                              + QStringLiteral(". Choose appropriate data or adjust ROI.");
        else
            warn(QStringLiteral("Error: ") + message + QStringLiteral(". Choose appropriate data or adjust ROI."));
    } else {
        warn(QStringLiteral("Error: ") + message + QStringLiteral(". Choose appropriate data or adjust ROI"));
    }
    clearPlots();
}

void VideoViewPresenter::contAnaComplete()
{
    main_window_presenter()->updateStatusBar(QStringLiteral("Successful Fit"), false);
}

// ---------------------------------------------------------------- pendant-drop run

nembra::PendantRunInputs VideoViewPresenter::pendantInputs() const
{
    const PendantDropSettingsView* settings = main_window->pendant_settings_view;
    nembra::PendantRunInputs inputs;
    inputs.framenum = framenum();
    inputs.roi_image = video_view->cont_experiment->roiImage(inputs.framenum);
    inputs.threshold1 = thresh_1;
    inputs.threshold2 = thresh_2;
    inputs.drop_density = settings->drop_density_spinbox->value();
    inputs.air_density = settings->air_density_spinbox->value();
    inputs.mm_per_pixel = settings->mm_per_pixel_spinbox->value();
    inputs.method = measurementMethod();
    return inputs;
}

void VideoViewPresenter::startPendantSearch()
{
    // A pendant measurement is a single shot: Analyse goes off without its command, so
    // the stored results stay.
    main_window->analyse_action->setChecked(false);
    if (loading_gif)
        loading_gif->stopAnimation();
    loading_gif = new LoadingGif(QStringLiteral(":/loading-animation"), QSize(100, 100), main_window);

    const nembra::PendantRunInputs inputs = pendantInputs();
    video_view->pend_experiment->setCal(inputs.mm_per_pixel);
    worker = Worker::create(
        [settings = &pendant_settings](const nembra::PendantRunInputs& in, WorkerCallbacks& callbacks) {
            callbacks.data_callback(QVariant::fromValue(nembra::pendAnaLoop(in, *settings)));
        },
        inputs);
    connectCurrent(worker, &WorkerSignals::error,
                   [this](const QString& type, const QString& message, const QString& trace) {
                       pendantError(type, message, trace);
                   });
    connectCurrent(worker, &WorkerSignals::data, [this](const QVariant& value) {
        pendUpdateGui(value.value<std::optional<nembra::PendantRunResult>>());
    });
    // The indicator goes whatever became of the search; the display follows only
    // within the same generation.
    connect(worker->signals, &WorkerSignals::finished, this, [this] {
        if (loading_gif)
            loading_gif->stopAnimation();
    });
    connectCurrent(worker, &WorkerSignals::finished, [this] { pendAnaComplete(); });
    startWorker();
}

void VideoViewPresenter::pendantError(const QString& type, const QString& message, const QString& trace)
{
    // A model evaluation that failed is also reported as a program error.
    if (message == QLatin1String(nembra::kNoLeftEdgeBelowModel)
        || message == QLatin1String(nembra::kNoRightEdgeBelowModel))
        main_window_presenter()->printError();
    anaError(type, message, trace);
}

void VideoViewPresenter::pendUpdateGui(const std::optional<nembra::PendantRunResult>& result)
{
    try {
        video_view->pend_experiment->setMeasurement(result);
        main_window->graph_view->plotPendantDropResults(*video_view->pend_experiment);
    } catch (...) {
        main_window_presenter()->printFitError();
    }
}

void VideoViewPresenter::pendAnaComplete()
{
    if (loading_gif)
        loading_gif->stopAnimation();
    // The best fit is redone against the current frame's edge, with the settings read again.
    const nembra::PendantRunInputs inputs = pendantInputs();
    video_view->pend_experiment->setCal(inputs.mm_per_pixel);
    const std::optional<nembra::PendantRunResult> stored = video_view->pend_experiment->resultAt(inputs.framenum);
    const cv::Point2d origin = video_view->cont_experiment->cutOrigin();
    worker = Worker::create(
        [](const nembra::PendantRunInputs& in, const std::optional<nembra::PendantRunResult>& best,
           const cv::Point2d& roi_origin, WorkerCallbacks& callbacks) {
            callbacks.data_callback(
                QVariant::fromValue(nembra::pendGetEdgesAndFit(in, best, roi_origin.x, roi_origin.y)));
        },
        inputs, stored, origin);
    connectCurrent(worker, &WorkerSignals::error,
                   [this](const QString& type, const QString& message, const QString& trace) {
                       pendantError(type, message, trace);
                   });
    connectCurrent(worker, &WorkerSignals::data,
                   [this](const QVariant& value) { pendDrawFit(value.value<nembra::PendantFitDisplay>()); });
    connectCurrent(worker, &WorkerSignals::result, [this](const QVariant&) { pendantFitComplete(); });
    startWorker();
}

void VideoViewPresenter::pendDrawFit(const nembra::PendantFitDisplay& display)
{
    // Points mark the centres of their pixels.
    video_view->edgedataleft->setPoints(display.left_edge, 0.5);
    video_view->fitscatter1->setPoints(display.closest_left, 0.5);
    video_view->edgedataright->setPoints(display.right_edge, 0.5);
    video_view->fitscatter2->setPoints(display.closest_right, 0.5);
    displayPendantResults(display.surface_tension, display.rmse, display.radius, display.b);
}

void VideoViewPresenter::displayPendantResults(double surface_tension, double rmse, double radius, double b)
{
    const double millimetres = radius * video_view->pend_experiment->m_per_pixel * 1000.0;
    main_window->results_view->updatePendantDropResults({fixed(surface_tension, 1) + QStringLiteral(" mN/m"),
                                                         fixed(rmse, 1), fixed(millimetres, 1) + QStringLiteral(" mm"),
                                                         fixed(b, 1)});
}

LoadingGif* VideoViewPresenter::loadingIndicator() const { return loading_gif; }

void VideoViewPresenter::pendantFitComplete()
{
    main_window_presenter()->updateStatusBar(QStringLiteral("Successful Fit"), false);
}
