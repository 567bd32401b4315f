// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameAnalysis.h"
#include "util/FittingErrors.h"
#include "PendantRun.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class AnalysisSession;
class LoadingGif;
class VideoView;
struct Measurement;

// The analysis view's logic: it shows the session's current frame, keeps the ROI box and
// the session's ROI together, draws the overlays of each measurement and reports its
// outcome (results panel texts, warnings, "Successful Fit", the errors met during a
// play-through). User-interface thread only.
class VideoViewPresenter : public QObject {
    Q_OBJECT
public:
    VideoViewPresenter(VideoView* video_view, AnalysisSession* session);

    VideoView* video_view;
    AnalysisSession* session;
    // Texts of the analysis errors met during a play-through, shown at its end.
    FittingErrors error_list;

    // The box's region becomes the session's ROI.
    void setROI();
    // After a load: no overlays, the box on the new ROI and bounded by the frame, and the
    // whole of the first frame in view once it is shown.
    void resetUI();
    void clearPlots();
    // The frame again, with the current settings (and its measurement when Analyse is on).
    void updateFrame();
    // "Show Edges": the edge image of the ROI over the picture.
    void setShowEdges(bool show);

    // What only the refined measurement gives, for the results panel.
    struct RefinedValues {
        std::optional<double> left_uncertainty, right_uncertainty; // degrees
        std::optional<double> baseline_height, baseline_tilt;      // frame row, degrees
        std::optional<double> drop_volume, base_diameter;          // microlitres, millimetres
    };
    // Results panel texts of a contact-angle measurement, with a warning for a high RMSE: the
    // angles (with "± u" when refined), the RMSEs, the average, the substrate line and the
    // volume and base ("N/A" for the standard measurement).
    void ang_ana(double left_angle, double right_angle, double average_angle, double left_rmse, double right_rmse,
                 const RefinedValues& refined = {});
    // Surface tension (with "± u" when refined), RMSE and B with one decimal, the radius in
    // millimetres.
    void displayPendantResults(double surface_tension, double rmse, double radius, double b,
                               const std::optional<double>& uncertainty = std::nullopt);
    void warn(const QString& message = QString());
    // The results panel for a frame's stored results (after Analyse Whole Video).
    void showStoredResults(int frame);
    // The busy indicator of the pendant search, created with the first search and shown
    // again for every later one (none before the first).
    LoadingGif* loadingIndicator() const;

Q_SIGNALS:
    // Texts for the results panel: left angle, left RMSE, right angle, right RMSE, average,
    // substrate line, volume and base.
    void contactAngleTexts(const QStringList& values);
    // Surface tension, RMS error, radius, Bond number.
    void pendantDropTexts(const QStringList& values);

private:
    void showFrame();
    void prepareForResult(int frame, nembra::AnalysisType type);
    void showMeasurement(const Measurement& measurement);
    void anaError(const QString& message, int frame, nembra::AnalysisType type);
    void drawResultOverlays(int frame);
    void pendDrawFit(const nembra::PendantFitDisplay& display);
    void showFittingErrors();
    void moveBoxTo(const nembra::RoiRect& roi);

    QPointer<LoadingGif> loading_gif;
    bool show_edges = false;
    bool fit_next_frame = false;
};
