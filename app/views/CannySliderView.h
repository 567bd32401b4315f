// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class CannySliderView;
}
class AnalysisSession;
class CannySliderPresenter;
class QAction;
class QSlider;

// "Image Processing Thresholds": a tool window whose three sliders hold the two edge
// thresholds and the binary threshold (used while `binary_action`, "Binary
// Thresholding", is checked) of the session's settings. Created hidden with the main
// window; Close (and the window's close button) only hide it.
class CannySliderView : public QWidget {
    Q_OBJECT
public:
    CannySliderView(QAction* binary_action, AnalysisSession* session);
    ~CannySliderView() override;

    QAction* binary_action;
    const int threshold_1;
    const int threshold_2;
    const int binary_threshold = 90;
    CannySliderPresenter* canny_slider_presenter;

    QSlider* edge_threshold_slider_1() const;
    QSlider* edge_threshold_slider_2() const;
    QSlider* binary_threshold_slider() const;

public Q_SLOTS:
    void handleSliderChanged();
    void resetThreshold();

private:
    std::unique_ptr<Ui::CannySliderView> ui;
};
