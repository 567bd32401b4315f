// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/VideoView.h"

#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "presenters/VideoViewPresenter.h"
#include "ui_VideoView.h"
#include "util/HelperFunctions.h"
#include "widgets/ImageViewBox.h"
#include "widgets/PlotItems.h"
#include "widgets/ROIBox.h"
#include "widgets/SignalImageItem.h"

namespace {

// Colours shared by the console, the graph and the overlays.
const QColor kGreen(0, 150, 57);
const QColor kBlue(57, 73, 156);
const QColor kRed(172, 27, 44);

ScatterItem* makeScatter(qreal z, const QColor& fill, const QColor& outline, double size)
{
    auto* item = new ScatterItem;
    item->setZValue(z);
    item->setSymbol(ScatterSymbol::Circle);
    item->setBrush(fill);
    item->setPen(QPen(outline));
    item->setSize(size);
    return item;
}

CurveItem* makeCurve(qreal z, const QColor& colour, double width)
{
    auto* item = new CurveItem;
    item->setZValue(z);
    item->setPen(QPen(colour, width));
    return item;
}

} // namespace

VideoView::VideoView(MainWindow* main_window)
    : QWidget(main_window)
    , main_window(main_window)
    , ui(std::make_unique<Ui::VideoView>())
{
    ui->setupUi(this);
    // The frame navigation view joins video_controls_layout here once it exists.
    video_view_presenter = new VideoViewPresenter(this, main_window);
    buildPicture();

    connect(main_viewer, &SignalImageItem::sigImageActuallyChanged, this, &VideoView::handleImageChanged);
    connect(edgedata, &PlotDataItem::sigPlotChanged, this, &VideoView::handleEdgePlotChanged);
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

    // Overlays, in creation order, with their stacking and the styles of the runs
    // that fill them.
    fitscatter1 = makeScatter(21, kBlue, kBlue, 3);
    fitscatter2 = makeScatter(21, kBlue, kBlue, 3);
    edgedata = makeScatter(21, kGreen, kGreen, 3);
    edgedataleft = makeScatter(21, kGreen, kGreen, 3);
    edgedataright = makeScatter(21, kGreen, kGreen, 3);
    needledataright = makeCurve(22, kGreen, 3);
    fitdataright = makeCurve(23, kGreen, 3);
    fitdataleft = makeCurve(24, kGreen, 3);
    linedataleft = makeCurve(26, kBlue, 3);
    linedataright = makeCurve(26, kRed, 3);
    basedata = makeScatter(30, kGreen, Qt::white, 5);
    for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{
             fitscatter1, fitscatter2, edgedata, edgedataleft, edgedataright, needledataright, fitdataright,
             fitdataleft, linedataleft, linedataright, basedata})
        view->addItem(item);

    ui->video_layout->addWidget(view);
}

void VideoView::initialiseView()
{
    MainWindowPresenter* presenter = main_window->main_window_presenter;
    presenter->vidfile = resourcePath("resources/image/ana-screen.png");
    presenter->loadFile();
    presenter->resetROI();
    if (cont_experiment)
        cont_experiment->setROI({480.0, 270.0, 960.0, 540.0});
    updateFrame();
}

void VideoView::resetUI() { video_view_presenter->resetUI(); }
void VideoView::setROI() { video_view_presenter->setROI(); }
void VideoView::handleImageChanged() { video_view_presenter->handleImageChanged(); }
void VideoView::handleEdgePlotChanged() { video_view_presenter->handleEdgePlotChanged(); }
void VideoView::clearPlots() { video_view_presenter->clearPlots(); }
void VideoView::updateFrame() { video_view_presenter->updateFrame(); }
