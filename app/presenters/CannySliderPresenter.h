// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class CannySliderView;

// Logic of the edge threshold dialog: every slider change redraws the current frame.
class CannySliderPresenter : public QObject {
    Q_OBJECT
public:
    explicit CannySliderPresenter(CannySliderView* view);

    // Redraws the analysis view's current frame with the sliders' values.
    void sliderChanged();
    // Back to 200, 100 and 90, in that order; each slider that changes redraws once.
    void resetThreshold();

private:
    CannySliderView* view;
};
