// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class VideoView;
}
class AnalysisSession;
class CurveItem;
class ImageViewBox;
class ROIBox;
class ScatterItem;
class SignalImageItem;
class VideoControlsView;
class VideoViewPresenter;

// The analysis view: the session's current frame, the ROI box and every measurement
// overlay, with the frame navigation under them. User-interface thread only.
class VideoView : public QWidget {
    Q_OBJECT
public:
    VideoView(AnalysisSession* session, QWidget* parent = nullptr);
    ~VideoView() override;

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
    CurveItem* baselinedata = nullptr; // the substrate line of a refined measurement

public Q_SLOTS:
    void resetUI();
    void setROI();
    void clearPlots();
    void updateFrame();

private:
    void buildPicture();

    std::unique_ptr<Ui::VideoView> ui;
};
