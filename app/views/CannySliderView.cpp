// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/CannySliderView.h"

#include "presenters/CannySliderPresenter.h"
#include "ui_CannySliderView.h"
#include "util/Defaults.h"

#include <QAction>
#include <QIcon>

// Turns slider moves and toggles of the binary action into one call, sliderChanged(), which
// carries no value, so the presenter has to look up the current state itself. The presenter is
// created before the sliders are connected: setValue() emits valueChanged at once when it changes
// a position, and the slot goes straight through the presenter pointer. The two start values
// therefore take the same path as a user's move.
CannySliderView::CannySliderView(QAction* binary_action, AnalysisSession* session)
    : QWidget(nullptr)
    , binary_action(binary_action)
    , threshold_1(CANNY_SLIDER_DEFAULTS.first)
    , threshold_2(CANNY_SLIDER_DEFAULTS.second)
    , ui(std::make_unique<Ui::CannySliderView>())
{
    ui->setupUi(this);
    setFixedSize(700, 150);
    canny_slider_presenter = new CannySliderPresenter(this, session);

    connect(ui->refresh_button, &QPushButton::clicked, this, &CannySliderView::resetThreshold);
    connect(ui->close_button, &QPushButton::clicked, this, &QWidget::hide);
    for (QSlider* slider : {ui->edge_threshold_slider_1, ui->edge_threshold_slider_2, ui->binary_threshold_slider})
        connect(slider, &QSlider::valueChanged, this, &CannySliderView::handleSliderChanged);
    connect(binary_action, &QAction::toggled, this, &CannySliderView::handleSliderChanged);

    setWindowIcon(QIcon(QStringLiteral(":/nembra-icon")));
    ui->edge_threshold_slider_1->setValue(threshold_1);
    ui->edge_threshold_slider_2->setValue(threshold_2);
}

// Defined here, where the form class is complete, as the unique_ptr needs for deleting it.
CannySliderView::~CannySliderView() = default;

QSlider* CannySliderView::edge_threshold_slider_1() const { return ui->edge_threshold_slider_1; }
QSlider* CannySliderView::edge_threshold_slider_2() const { return ui->edge_threshold_slider_2; }
QSlider* CannySliderView::binary_threshold_slider() const { return ui->binary_threshold_slider; }

void CannySliderView::handleSliderChanged() { canny_slider_presenter->sliderChanged(); }
void CannySliderView::resetThreshold() { canny_slider_presenter->resetThreshold(); }
