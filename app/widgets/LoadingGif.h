// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSize>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QMovie;

// A small busy animation laid over a window while a background worker runs.
// Constructing it places it over the parent, shows it and starts the animation;
// the owner calls stopAnimation() when the awaited work has reported back, or the
// optional duration (milliseconds) stops it. A stopped indicator stays hidden.
class LoadingGif : public QWidget {
    Q_OBJECT
public:
    explicit LoadingGif(const QString& gif_path, QSize size = QSize(100, 100), QWidget* parent = nullptr,
                        std::optional<int> duration = std::nullopt);

    void startAnimation();
    void stopAnimation();
    // Centres the indicator horizontally over the parent's top-level window and puts
    // it above the vertical middle (at 1/2.5 of the free height).
    void centerPos();

    QMovie* movie() const { return movie_; }

private:
    std::optional<int> duration;
    QLabel* label;
    QMovie* movie_;
    QTimer stop_timer;
};
