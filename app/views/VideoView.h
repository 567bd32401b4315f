// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ExperimentClass.h"

#include <QWidget>

#include <opencv2/core/mat.hpp>

#include <memory>
#include <optional>

namespace Ui {
class VideoView;
}
class CurveItem;
class ImageViewBox;
class MainWindow;
class ROIBox;
class ScatterItem;
class SignalImageItem;
class VideoControlsView;
class VideoViewPresenter;

// The analysis view: the current frame, the ROI box and every measurement overlay,
// plus the two experiment records of the loaded file. Its presenter runs the frame
// pipeline and the analyses. User-interface thread only.
class VideoView : public QWidget {
    Q_OBJECT
public:
    explicit VideoView(MainWindow* main_window);
    ~VideoView() override;

    // The records of the loaded file; empty until the first load.
    std::optional<nembra::contExperiment> cont_experiment;
    std::optional<nembra::pendExperiment> pend_experiment;
    // The frame to display: 8-bit grey, never modified in place.
    cv::Mat dispframe;

    MainWindow* main_window;
    // The frame navigation view placed under the picture.
    VideoControlsView* video_controls = nullptr;
    VideoViewPresenter* video_view_presenter = nullptr;

    ImageViewBox* view = nullptr;
    SignalImageItem* main_viewer = nullptr;
    ROIBox* roi = nullptr;
    SignalImageItem* threshimg = nullptr; // edge overlay, a child of the ROI box

    // Measurement overlays, in creation order.
    ScatterItem* fitscatter1 = nullptr;
    ScatterItem* fitscatter2 = nullptr;
    ScatterItem* edgedata = nullptr;
    ScatterItem* edgedataleft = nullptr;
    ScatterItem* edgedataright = nullptr;
    CurveItem* needledataright = nullptr;
    CurveItem* fitdataright = nullptr;
    CurveItem* fitdataleft = nullptr;
    CurveItem* linedataleft = nullptr;
    CurveItem* linedataright = nullptr;
    ScatterItem* basedata = nullptr;

    // Start-up: shows the welcome picture with its ROI.
    void initialiseView();

public Q_SLOTS:
    void resetUI();
    void setROI();
    void handleImageChanged();
    void handleEdgePlotChanged();
    void clearPlots();
    void updateFrame();

private:
    void buildPicture();

    std::unique_ptr<Ui::VideoView> ui;
};
