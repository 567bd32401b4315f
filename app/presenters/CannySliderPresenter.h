// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class AnalysisSession;
class CannySliderView;

// Logic of the edge threshold dialog: every slider change goes into the session's
// settings, which redraws the current frame.
class CannySliderPresenter : public QObject {
    Q_OBJECT
public:
    CannySliderPresenter(CannySliderView* view, AnalysisSession* session);

    // The sliders' values (the binary one while "Binary Thresholding" is checked) into
    // the session's settings, then the frame again.
    void sliderChanged();
    // Back to 200, 100 and 90, in that order; each slider that changes redraws once.
    void resetThreshold();

private:
    CannySliderView* view;
    AnalysisSession* session;
};
