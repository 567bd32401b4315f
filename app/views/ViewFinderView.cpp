// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/ViewFinderView.h"

#include "gui/MainWindow.h"
#include "presenters/ViewFinderPresenter.h"
#include "util/Icons.h"
#include "widgets/ImageViewBox.h"
#include "widgets/SignalImageItem.h"
#include "widgets/Spoiler.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QIcon>
#include <QToolBar>

namespace {

QWidget* expandingSpacer(QWidget* parent)
{
    auto* spacer = new QWidget(parent);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return spacer;
}

} // namespace

ViewFinderView::ViewFinderView(MainWindow* main_window)
    : QWidget(nullptr)
    , main_window(main_window)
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
    end_spacer_action = toolbar->addWidget(expandingSpacer(toolbar));
    vertical_layout->addWidget(toolbar);

    camera_tools = new QWidget(this);
    camera_tools->setMinimumSize(525, 75);
    auto* tools_layout = new QGridLayout;
    tools_layout->setSpacing(0);
    tools_layout->setContentsMargins(0, 0, 0, 0);
    tools_layout->addWidget(camera_tools, 0, 0, Qt::AlignHCenter);
    spoiler = new Spoiler(this, QStringLiteral("Quick Settings"));
    spoiler->setContentLayout(tools_layout);
    vertical_layout->addWidget(spoiler);

    presenter = new ViewFinderPresenter(this, main_window);
    setIcons(QStringLiteral("black"));

    connect(main_viewer, &SignalImageItem::sigImageActuallyChanged, this, &ViewFinderView::handleImageChanged);
    connect(take_video_action, &QAction::triggered, this, &ViewFinderView::takeVideo);
    connect(take_photo_action, &QAction::triggered, this, &ViewFinderView::takePhoto);
    connect(preferences_action, &QAction::triggered, this, &ViewFinderView::openPreferences);
}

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
    take_video_action->setIcon(Icons::icon(QStringLiteral("fa"), QStringLiteral("video-camera"), color));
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

// The capture preferences window opens here once it exists.
void ViewFinderView::openPreferences() {}

void ViewFinderView::closeEvent(QCloseEvent* event)
{
    // The quick settings are stored here once they are kept.
    hide();
    event->ignore();
}

void ViewFinderView::completeClose(QCloseEvent* event)
{
    // The quick settings are stored here once they are kept.
    hide();
    QWidget::closeEvent(event);
}
