// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/VideoView.h"

#include "presenters/VideoViewPresenter.h"
#include "ui_VideoView.h"
#include "views/VideoControlsView.h"
#include "widgets/ImageViewBox.h"
#include "widgets/OverlayStyles.h"
#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"
#include "widgets/SignalImageItem.h"

// Shows the current frame with the ROI box and the measurement overlays on it, and passes changes
// of frame and box to a presenter. Order matters: buildPicture() fills in the item pointers before
// the presenter receives this view, and the ROI signal is connected last. setROI() goes through
// the presenter pointer, so the sizing of the box in buildPicture() must not reach it yet.
// video_controls starts without a parent and gets one when it is added to the layout.
VideoView::VideoView(AnalysisSession* session, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::VideoView>())
{
    ui->setupUi(this);
    video_controls = new VideoControlsView(session);
    buildPicture();
    video_view_presenter = new VideoViewPresenter(this, session);
    ui->video_controls_layout->addWidget(video_controls);

    connect(roi, &ROIBox::sigRegionChanged, this, &VideoView::setROI);
}

VideoView::~VideoView() = default;

void VideoView::buildPicture()
{
    view = new ImageViewBox(this);
    view->setBackgroundBrush(Qt::white);

    main_viewer = new SignalImageItem;
    view->addItem(main_viewer);

    roi = new ROIBox(QPointF(0, 0));
    roi->resetROI(600, 338);
    view->addItem(roi);
    threshimg = new SignalImageItem(roi);

    // Overlays, in creation order, with the stacking and styles of the runs that fill them.
    fitscatter1 = createScatterOverlay(QStringLiteral("fitscatter1"));
    fitscatter2 = createScatterOverlay(QStringLiteral("fitscatter2"));
    edgedata = createScatterOverlay(QStringLiteral("edgedata"));
    edgedataleft = createScatterOverlay(QStringLiteral("edgedataleft"));
    edgedataright = createScatterOverlay(QStringLiteral("edgedataright"));
    needledataright = createCurveOverlay(QStringLiteral("needledataright"));
    fitdataright = createCurveOverlay(QStringLiteral("fitdataright"));
    fitdataleft = createCurveOverlay(QStringLiteral("fitdataleft"));
    linedataleft = createCurveOverlay(QStringLiteral("linedataleft"));
    linedataright = createCurveOverlay(QStringLiteral("linedataright"));
    baselinedata = createCurveOverlay(QStringLiteral("baselinedata"));
    basedata = createScatterOverlay(QStringLiteral("basedata"));
    for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{
             fitscatter1, fitscatter2, edgedata, edgedataleft, edgedataright, needledataright, fitdataright,
             fitdataleft, linedataleft, linedataright, baselinedata, basedata})
        view->addItem(item);

    ui->video_layout->addWidget(view);
}

void VideoView::resetUI() { video_view_presenter->resetUI(); }
void VideoView::setROI() { video_view_presenter->setROI(); }
void VideoView::clearPlots() { video_view_presenter->clearPlots(); }
void VideoView::updateFrame() { video_view_presenter->updateFrame(); }
