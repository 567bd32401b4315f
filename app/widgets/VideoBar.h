// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSlider>

// The frame slider: the handle jumps to the cursor on press and follows it while the
// button is held; only the release reports the chosen value (`released`), so dragging
// loads no frames on the way. The whole widget width is the span of the range.
class VideoBar : public QSlider {
    Q_OBJECT
public:
    explicit VideoBar(QWidget* parent = nullptr);

    // The value under widget x position `x`: rounded to the nearest step, clamped at the ends.
    int valueAt(int x) const;

Q_SIGNALS:
    void released(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
