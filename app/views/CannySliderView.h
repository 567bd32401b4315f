// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class CannySliderView;
}
class CannySliderPresenter;
class MainWindow;
class QSlider;

// "Image Processing Thresholds": a tool window whose three sliders hold the two edge
// thresholds and the binary threshold that the frame pipeline reads. Created hidden
// with the main window; Close (and the window's close button) only hide it.
class CannySliderView : public QWidget {
    Q_OBJECT
public:
    explicit CannySliderView(MainWindow* main_window);
    ~CannySliderView() override;

    MainWindow* main_window;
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
