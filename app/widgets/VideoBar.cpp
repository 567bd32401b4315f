// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/VideoBar.h"

#include <QMouseEvent>
#include <QStyle>

VideoBar::VideoBar(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
}

int VideoBar::valueAt(int x) const
{
    // sliderValueFromPosition rounds to the nearest value and clamps the position to the span.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x, width());
}

// The slider's own press and drag handling (paging, grabbing the handle) is replaced.
void VideoBar::mousePressEvent(QMouseEvent* event)
{
    setValue(valueAt(qRound(event->position().x())));
    event->accept();
}

void VideoBar::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() != Qt::NoButton)
        setValue(valueAt(qRound(event->position().x())));
    event->accept();
}

void VideoBar::mouseReleaseEvent(QMouseEvent* event)
{
    const int value = valueAt(qRound(event->position().x()));
    setValue(value);
    event->accept();
    Q_EMIT released(value);
}
