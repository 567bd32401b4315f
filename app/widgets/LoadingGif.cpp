// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/LoadingGif.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>

// Shows an animated image over its parent from construction on. With a duration in milliseconds, a
// single-shot timer stops and closes it; without one it runs until stopAnimation is called.
LoadingGif::LoadingGif(const QString& gif_path, QSize size, QWidget* parent, std::optional<int> duration)
    : QWidget(parent)
    , duration(duration)
    , label(new QLabel(this))
    , movie_(new QMovie(gif_path, QByteArray(), this))
{
    // No window type: with a parent the indicator is a child drawn over its content.
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
    setFixedSize(size);

    movie_->setScaledSize(QSize(75, 75));
    label->setMovie(movie_);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(label);

    stop_timer.setSingleShot(true);
    connect(&stop_timer, &QTimer::timeout, this, &LoadingGif::stopAnimation);

    // Needs the fixed size set above, since the position is worked out from width() and height().
    centerPos();
    show();
    startAnimation();
}

void LoadingGif::startAnimation()
{
    movie_->start();
    if (duration)
        stop_timer.start(*duration);
}

void LoadingGif::stopAnimation()
{
    // An early stop also cancels the pending timeout.
    stop_timer.stop();
    movie_->stop();
    close();
}

void LoadingGif::centerPos()
{
    if (!parentWidget())
        return;
    const QRect frame = parentWidget()->window()->frameGeometry();
    // Computed in floating point and truncated toward zero.
    const int x = static_cast<int>((frame.width() - width()) / 2.0);
    // Dividing by 2.5 puts it above the middle: a frame 600 high and an indicator 100 high give
    // 200, not 250.
    const int y = static_cast<int>((frame.height() - height()) / 2.5);
    move(x, y);
}
