// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/VideoViewPresenter.h"

#include "EdgeAnalyser.h"
#include "NumberFormat.h"
#include "PendantDropAnalyser.h"
#include "session/AnalysisSession.h"
#include "util/DisplayWindow.h"
#include "views/VideoView.h"
#include "widgets/ImageViewBox.h"
#include "widgets/LoadingGif.h"
#include "widgets/MessageDialog.h"
#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"
#include "widgets/SignalImageItem.h"

namespace {

// Turns the session's signals into what the analysis view shows: the prepared frame, the ROI box,
// the overlays and the result texts. A measurement begins in prepareForResult, which empties the
// status or shows the busy indicator, and ends in showMeasurement, which emits the formatted texts
// and draws overlays if its frame is still the one on screen. Contact-angle errors met while
// playing are gathered in error_list and shown in one dialog at the end. Stored results reach the
// panel through the same formatting methods, without overlays.
QString fixed(double value, int decimals)
{
    return QString::fromStdString(nembra::formatFixed(value, decimals));
}

} // namespace

VideoViewPresenter::VideoViewPresenter(VideoView* video_view, AnalysisSession* session)
    : QObject(video_view)
    , video_view(video_view)
    , session(session)
{
    connect(session, &AnalysisSession::frameShown, this, &VideoViewPresenter::showFrame);
    connect(session, &AnalysisSession::roiChanged, this, &VideoViewPresenter::moveBoxTo);
    connect(session, &AnalysisSession::fileLoaded, this, &VideoViewPresenter::resetUI);
    connect(session, &AnalysisSession::measurementStarted, this, &VideoViewPresenter::prepareForResult);
    connect(session, &AnalysisSession::measured, this, &VideoViewPresenter::showMeasurement);
    connect(session, &AnalysisSession::resultsCleared, this, &VideoViewPresenter::clearPlots);
    connect(session, &AnalysisSession::typeChanged, this, [this] {
        if (loading_gif)
            loading_gif->stopAnimation();
    });
    connect(session, &AnalysisSession::playThroughEnded, this, &VideoViewPresenter::showFittingErrors);
}

void VideoViewPresenter::setROI()
{
    const QPointF origin = video_view->roi->pos();
    const QSizeF size = video_view->roi->size();
    session->setRoi({origin.x(), origin.y(), size.width(), size.height()});
}

void VideoViewPresenter::moveBoxTo(const nembra::RoiRect& roi)
{
    const QPointF origin = video_view->roi->pos();
    const QSizeF size = video_view->roi->size();
    // The box is set only when it differs. setROI passes the box's region to the session, whose
    // change signal leads back here; without this test the box would be set again by its own move.
    if (origin != QPointF(roi.x, roi.y) || size != QSizeF(roi.width, roi.height))
        video_view->roi->setRegion(QPointF(roi.x, roi.y), QSizeF(roi.width, roi.height));
}

void VideoViewPresenter::resetUI()
{
    for (PlotDataItem* item : std::initializer_list<PlotDataItem*>{
             video_view->edgedata, video_view->needledataright, video_view->fitdataright, video_view->fitdataleft,
             video_view->linedataleft, video_view->linedataright, video_view->baselinedata, video_view->basedata})
        item->clear();
    show_edges = false;
    const nembra::contExperiment* record = session->contactRecord();
    video_view->roi->setMaxBounds(QRectF(0, 0, record->width, record->height));
    moveBoxTo(session->roi());
    // The view fits the new file's first frame once it is shown.
    fit_next_frame = true;
}

void VideoViewPresenter::clearPlots()
{
    for (PlotDataItem* item : std::initializer_list<PlotDataItem*>{
             video_view->fitscatter1, video_view->fitscatter2, video_view->fitdataleft, video_view->fitdataright,
             video_view->edgedata, video_view->needledataright, video_view->basedata, video_view->linedataleft,
             video_view->linedataright, video_view->baselinedata, video_view->edgedataleft, video_view->edgedataright})
        item->clear();
}

void VideoViewPresenter::updateFrame() { session->refresh(); }

void VideoViewPresenter::setShowEdges(bool show)
{
    // Set before the refresh, because showFrame reads it to decide whether to draw or clear the
    // edge image.
    show_edges = show;
    clearPlots();
    session->refresh();
}

void VideoViewPresenter::showFrame()
{
    const nembra::PreparedFrame& prepared = session->prepared();
    // A 16-bit frame is shown through its automatic level and width.
    video_view->main_viewer->setImage(forDisplay(prepared.shown));
    if (fit_next_frame) {
        fit_next_frame = false;
        video_view->view->resetView();
    }
    if (!session->analysing())
        clearPlots();
    const nembra::FrameSettings& settings = session->settings();
    if (show_edges && !prepared.roiImage.empty())
        video_view->threshimg->setImage(
            nembra::cannyEdges(prepared.roiImage, settings.threshold1, settings.threshold2));
    else
        video_view->threshimg->clear();
}

void VideoViewPresenter::prepareForResult(int, nembra::AnalysisType type)
{
    if (type == nembra::AnalysisType::Contact) {
        // The default empty text replaces the last status message and writes nothing to the
        // console.
        warn();
        return;
    }
    // One busy indicator, shown over the window for every search.
    if (!loading_gif) {
        // The pointer is a QPointer: if the window is destroyed along with the indicator it
        // becomes null, and the next search makes a new one.
        loading_gif = new LoadingGif(QStringLiteral(":/loading-animation"), QSize(100, 100), video_view->window());
    } else {
        // The window may have been moved or resized since the last search.
        loading_gif->centerPos();
        loading_gif->show();
        loading_gif->startAnimation();
    }
}

void VideoViewPresenter::showMeasurement(const Measurement& measurement)
{
    const nembra::FrameResult& result = measurement.result;
    const bool current = result.frame == session->frameNumber();
    if (measurement.type == nembra::AnalysisType::Pendant && loading_gif)
        loading_gif->stopAnimation();
    if (result.error) {
        anaError(QString::fromStdString(*result.error), result.frame, measurement.type);
        return;
    }
    if (result.contact) {
        if (current && result.contact->fitType > 0)
            drawResultOverlays(result.frame);
        else if (current)
            clearPlots();
        const nembra::ContactAngleResult& c = *result.contact;
        ang_ana(c.angle1, c.angle2, c.averageAngle, c.leftRmse, c.rightRmse,
                {c.leftUncertainty, c.rightUncertainty, c.baselineHeight, c.baselineTilt, c.dropVolume,
                 c.baseDiameter});
    } else if (result.pendant) {
        if (measurement.fit_error) {
            anaError(QString::fromStdString(*measurement.fit_error), result.frame, measurement.type);
            return;
        }
        if (current)
            pendDrawFit(*measurement.pendant_fit);
        const nembra::PendantFitDisplay& fit = *measurement.pendant_fit;
        displayPendantResults(fit.surface_tension, fit.rmse, fit.radius, fit.b,
                              result.pendant->surface_tension_uncertainty);
    }
    session->postStatus(QStringLiteral("Successful Fit"), false);
}

void VideoViewPresenter::drawResultOverlays(int frame)
{
    const nembra::contExperiment& record = *session->contactRecord();
    const struct {
        const char* key;
        PlotDataItem* item;
    } overlays[] = {
        {"edge", video_view->edgedata},          {"left fit", video_view->fitdataleft},
        {"right fit", video_view->fitdataright}, {"baseintercepts", video_view->basedata},
        {"left line", video_view->linedataleft}, {"right line", video_view->linedataright},
        {"baseline", video_view->baselinedata},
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
                                 double right_rmse, const RefinedValues& refined)
{
    const QString degree = QStringLiteral("\u00B0");
    // A refined angle with its standard uncertainty: "85.23° ± 0.12°".
    const auto angle = [&](double value, const std::optional<double>& uncertainty) {
        QString text = fixed(value, 2) + degree;
        if (uncertainty)
            text += QStringLiteral(" \u00B1 ") + fixed(*uncertainty, 2) + degree;
        return text;
    };
    QString left_text = angle(left_angle, refined.left_uncertainty);
    QString right_text = angle(right_angle, refined.right_uncertainty);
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

    const QString none = QStringLiteral("N/A");
    // The tilt rounded first, so that a level line reads 0.00, not -0.00.
    const QString baseline_text = refined.baseline_height && refined.baseline_tilt
        ? fixed(*refined.baseline_height, 2) + QStringLiteral(" px, tilt ")
              + fixed(nembra::roundHalfEven(*refined.baseline_tilt, 2) + 0.0, 2) + degree
        : none;
    // Four significant digits: the scale may make microlitres of a drop or of a whole picture.
    const QString volume_text = refined.drop_volume && refined.base_diameter
        ? QString::number(*refined.drop_volume, 'g', 4) + QStringLiteral(" \u00B5L, ")
              + QString::number(*refined.base_diameter, 'g', 4) + QStringLiteral(" mm")
        : none;
    Q_EMIT contactAngleTexts(
        {left_text, left_rmse_text, right_text, right_rmse_text, average_text, baseline_text, volume_text});
}

void VideoViewPresenter::showStoredResults(int frame)
{
    if (session->type() == nembra::AnalysisType::Pendant) {
        if (const auto result = session->pendantRecord()->resultAt(frame))
            displayPendantResults(result->surface_tension, result->rmse, result->best_rad, result->best_b,
                                  result->surface_tension_uncertainty);
        return;
    }
    const nembra::contExperiment& record = *session->contactRecord();
    const auto index = static_cast<std::size_t>(frame);
    const auto value = [&](const char* key) { return record.numbers(key).at(index); };
    if (!value("angle1"))
        return;
    const auto number = [&](const char* key) { return value(key) ? nembra::toDouble(*value(key)) : 0.0; };
    const auto optional = [&](const char* key) -> std::optional<double> {
        return value(key) ? std::optional(nembra::toDouble(*value(key))) : std::nullopt;
    };
    ang_ana(number("angle1"), number("angle2"), number("average_angle"), number("left rmse"), number("right rmse"),
            {optional("left uncertainty"), optional("right uncertainty"), optional("baseline height"),
             optional("baseline tilt"), optional("drop volume"), optional("base diameter")});
}

void VideoViewPresenter::warn(const QString& message)
{
    session->postStatus(message, true);
    if (!message.isEmpty())
        session->postConsole(message, QStringLiteral("r"));
}

void VideoViewPresenter::anaError(const QString& message, int frame, nembra::AnalysisType type)
{
    if (type == nembra::AnalysisType::Contact) {
        // Collected here and shown by showFittingErrors once the play-through has ended, instead
        // of one warning per frame.
        if (session->playing())
            error_list << QStringLiteral("Error at frame %1: ").arg(frame) + message
                              + QStringLiteral(". Choose appropriate data or adjust ROI.");
        else
            warn(QStringLiteral("Error: ") + message + QStringLiteral(". Choose appropriate data or adjust ROI."));
    } else {
        // A model evaluation that failed is also reported as a program error.
        if (message == QLatin1String(nembra::kNoLeftEdgeBelowModel)
            || message == QLatin1String(nembra::kNoRightEdgeBelowModel))
            session->postConsole(QStringLiteral("Program Error Occurred"));
        warn(QStringLiteral("Error: ") + message + QStringLiteral(". Choose appropriate data or adjust ROI"));
    }
    // An error for a frame no longer shown leaves the overlays of the present one alone.
    if (frame == session->frameNumber())
        clearPlots();
}

void VideoViewPresenter::pendDrawFit(const nembra::PendantFitDisplay& display)
{
    // Points mark the centres of their pixels.
    video_view->edgedataleft->setPoints(display.left_edge, 0.5);
    video_view->fitscatter1->setPoints(display.closest_left, 0.5);
    video_view->edgedataright->setPoints(display.right_edge, 0.5);
    video_view->fitscatter2->setPoints(display.closest_right, 0.5);
}

void VideoViewPresenter::displayPendantResults(double surface_tension, double rmse, double radius, double b,
                                               const std::optional<double>& uncertainty)
{
    const nembra::pendExperiment* record = session->pendantRecord();
    const double millimetres = radius * (record ? record->m_per_pixel : 0.0) * 1000.0;
    QString tension = fixed(surface_tension, 1);
    if (uncertainty)
        tension += QStringLiteral(" \u00B1 ") + fixed(*uncertainty, 1);
    Q_EMIT pendantDropTexts({tension + QStringLiteral(" mN/m"), fixed(rmse, 1),
                             fixed(millimetres, 1) + QStringLiteral(" mm"), fixed(b, 1)});
}

LoadingGif* VideoViewPresenter::loadingIndicator() const { return loading_gif; }

void VideoViewPresenter::showFittingErrors()
{
    if (error_list.isEmpty())
        return;
    const QString message = error_list.join(QLatin1Char('\n'));
    // Emptied once the text is joined, so the next play-through starts with a list of its own.
    error_list.clear();
    MessageDialog(video_view->window(), QStringLiteral("Fitting Errors Encountered"), message).show();
}
