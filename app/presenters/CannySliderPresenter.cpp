// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/CannySliderPresenter.h"

#include "session/AnalysisSession.h"
#include "views/CannySliderView.h"

#include <QAction>
#include <QSlider>

// Copies the edge threshold dialog's sliders into the session's settings and has the current frame
// drawn again. The binary threshold goes along only while its action is checked; otherwise nullopt
// tells the session there is none.
CannySliderPresenter::CannySliderPresenter(CannySliderView* view, AnalysisSession* session)
    : QObject(view)
    , view(view)
    , session(session)
{
}

void CannySliderPresenter::sliderChanged()
{
    session->setThresholds(view->edge_threshold_slider_1()->value(), view->edge_threshold_slider_2()->value(),
                           view->binary_action->isChecked()
                               ? std::optional<int>(view->binary_threshold_slider()->value())
                               : std::nullopt);
    session->refresh();
}

void CannySliderPresenter::resetThreshold()
{
    // QSlider signals a change only when the value differs, so a slider already at its default
    // stays quiet.
    view->edge_threshold_slider_1()->setValue(view->threshold_1);
    view->edge_threshold_slider_2()->setValue(view->threshold_2);
    view->binary_threshold_slider()->setValue(view->binary_threshold);
}
