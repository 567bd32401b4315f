// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ViewFinderView.h"

#include "presenters/ViewFinderPresenter.h"
#include "util/Icons.h"
#include "views/CameraPreferencesView.h"
#include "views/CameraToolsView.h"
#include "widgets/ImageViewBox.h"
#include "widgets/SignalImageItem.h"
#include "widgets/Spoiler.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolBar>

namespace {

// Shows the camera picture above a toolbar for settings, photos and videos and a panel of quick
// settings. The view builds the widgets and forwards the capture actions, and each image change
// reported by main_viewer, to the presenter; openPreferences() goes to the separate settings
// window instead. The widgets exist before the presenter is created, and the signals are connected
// after it. An ordinary close only hides the window, while completeClose() lets the close go
// through.
const QSize kIndicatorSize(30, 30);

// Takes up spare width; one at each end of the toolbar keeps the items between them in the middle.
QWidget* expandingSpacer(QWidget* parent)
{
    auto* spacer = new QWidget(parent);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return spacer;
}

} // namespace

ViewFinderView::ViewFinderView(const CameraLinks& links)
    : QWidget(nullptr)
{
    setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/nembra-icon")));

    view = new ImageViewBox(this);
    view->setMouseEnabled(false, false);
    main_viewer = new SignalImageItem;
    view->addItem(main_viewer);
    vertical_layout->addWidget(view, 1);

    toolbar = new QToolBar(this);
    toolbar->setIconSize(QSize(30, 30));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->addWidget(expandingSpacer(toolbar));
    preferences_action = toolbar->addAction(QStringLiteral("Settings"));
    preferences_action->setObjectName(QStringLiteral("preferences_action"));
    preferences_action->setToolTip(QStringLiteral("Preferences"));
    take_photo_action = toolbar->addAction(QStringLiteral("Photo"));
    take_photo_action->setObjectName(QStringLiteral("take_photo_action"));
    take_video_action = toolbar->addAction(QStringLiteral("Video"));
    take_video_action->setObjectName(QStringLiteral("take_video_action"));
    // addWidget() returns the action that stands for the spacer. It is kept as the mark to insert
    // before, so the order becomes spacer, Settings, Photo, Video, time, spacer.
    end_spacer_action = toolbar->addWidget(expandingSpacer(toolbar));
    toolbar->insertWidget(end_spacer_action, createTimeWidget());
    vertical_layout->addWidget(toolbar);

    camera_tools = new CameraToolsView(this);
    auto* tools_layout = new QGridLayout;
    tools_layout->setSpacing(0);
    tools_layout->setContentsMargins(0, 0, 0, 0);
    tools_layout->addWidget(camera_tools, 0, 0, Qt::AlignHCenter);
    spoiler = new Spoiler(this, QStringLiteral("Quick Settings"));
    spoiler->setContentLayout(tools_layout);
    vertical_layout->addWidget(spoiler);

    // A child of this view, so it is destroyed with it, yet a window of its own because its
    // constructor passes Qt::Window.
    preferences = new CameraPreferencesView(this, links);
    presenter = new ViewFinderPresenter(this, links);
    setIcons(QStringLiteral("black"));
    // Until this call the indicator label has no picture.
    setRecordingIndicator(false);

    connect(main_viewer, &SignalImageItem::sigImageActuallyChanged, this, &ViewFinderView::handleImageChanged);
    connect(take_video_action, &QAction::triggered, this, &ViewFinderView::takeVideo);
    connect(take_photo_action, &QAction::triggered, this, &ViewFinderView::takePhoto);
    connect(preferences_action, &QAction::triggered, this, &ViewFinderView::openPreferences);
    connect(camera_tools->analyse_last_data_button, &QPushButton::clicked, this, &ViewFinderView::goToAnalysis);
}

// Puts the indicator and the time label side by side in a child of the toolbar, which must
// therefore exist first. The indicator is fixed at the size its pixmaps are requested in, so
// swapping them does not shift the label.
QWidget* ViewFinderView::createTimeWidget()
{
    time_widget = new QWidget(toolbar);
    auto* layout = new QHBoxLayout(time_widget);
    layout->setContentsMargins(0, 0, 0, 0);
    recording_indicator = new QLabel(time_widget);
    recording_indicator->setObjectName(QStringLiteral("recording_indicator"));
    recording_indicator->setFixedSize(kIndicatorSize);
    time_label = new QLabel(QStringLiteral("0:00:00"), time_widget);
    time_label->setObjectName(QStringLiteral("time_label"));
    layout->addWidget(recording_indicator);
    layout->addWidget(time_label);
    return time_widget;
}

// The colours are fixed, red while recording and grey otherwise, so setIcons() leaves the
// indicator alone.
void ViewFinderView::setRecordingIndicator(bool recording)
{
    recording_indicator->setPixmap(
        recording ? Icons::pixmap(QStringLiteral("mdi"), QStringLiteral("record-rec"), QColor(172, 27, 44), kIndicatorSize)
                  : Icons::pixmap(QStringLiteral("mdi"), QStringLiteral("record"), QColor(Qt::gray), kIndicatorSize));
}

// The icon follows the presenter's record flag as well as the colour, so recolouring during a
// recording keeps the stop icon. Without a presenter the state counts as not recording.
void ViewFinderView::setVideoActionIcon(const QString& colour)
{
    const bool recording = presenter && presenter->record;
    take_video_action->setIcon(Icons::icon(QStringLiteral("fa"),
                                           recording ? QStringLiteral("stop") : QStringLiteral("video-camera"),
                                           QColor(colour)));
}

// This body runs before the QWidget destructor deletes the child widgets, which is why an explicit
// delete here comes early enough.
ViewFinderView::~ViewFinderView()
{
    // The presenter's workers must end before the widgets they report to go.
    delete presenter;
}

void ViewFinderView::setIcons(const QString& colour)
{
    const QColor color(colour);
    preferences_action->setIcon(Icons::icon(QStringLiteral("mdi"), QStringLiteral("cog"), color));
    take_photo_action->setIcon(Icons::icon(QStringLiteral("fa"), QStringLiteral("camera"), color));
    setVideoActionIcon(colour);
}

void ViewFinderView::initialiseCamera(QWidget* parent, bool ignore_workers)
{
    presenter->initialiseCamera(parent, ignore_workers);
}
void ViewFinderView::bootCamera(QProgressBar* boot_progress) { presenter->bootCamera(boot_progress); }
void ViewFinderView::showCamera() { presenter->showCamera(); }
void ViewFinderView::takePhoto() { presenter->takePhoto(); }
void ViewFinderView::takeVideo() { presenter->takeVideo(); }
void ViewFinderView::stopRecording() { presenter->stopRecording(); }
void ViewFinderView::goToAnalysis() { presenter->goToAnalysis(); }
void ViewFinderView::handleImageChanged() { presenter->handleImageChanged(); }
void ViewFinderView::stopCamera() { presenter->stopCamera(); }

void ViewFinderView::openPreferences() { preferences->openPreferences(); }

// Ignoring the event keeps Qt from completing the close, so the view and its presenter live on and
// the window can be shown again.
void ViewFinderView::closeEvent(QCloseEvent* event)
{
    presenter->storeQuickSettings();
    hide();
    event->ignore();
}

// The qualified call skips this class's own closeEvent(), which would ignore the event; QWidget's
// version accepts it, so the close can complete.
void ViewFinderView::completeClose(QCloseEvent* event)
{
    presenter->storeQuickSettings();
    hide();
    QWidget::closeEvent(event);
}
