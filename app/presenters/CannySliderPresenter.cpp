// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/CannySliderPresenter.h"

#include "gui/MainWindow.h"
#include "views/CannySliderView.h"
#include "views/VideoView.h"

#include <QSlider>

CannySliderPresenter::CannySliderPresenter(CannySliderView* view)
    : QObject(view)
    , view(view)
{
}

void CannySliderPresenter::sliderChanged()
{
    if (view->main_window->video_view)
        view->main_window->video_view->updateFrame();
}

void CannySliderPresenter::resetThreshold()
{
    view->edge_threshold_slider_1()->setValue(view->threshold_1);
    view->edge_threshold_slider_2()->setValue(view->threshold_2);
    view->binary_threshold_slider()->setValue(view->binary_threshold);
}
