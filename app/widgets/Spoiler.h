// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QGridLayout;
class QLayout;
class QParallelAnimationGroup;
class QScrollArea;
class QToolButton;

// A collapsible section: a toggle button with an arrow and a title, and a content area
// that slides open and shut over `animationDuration` milliseconds. Collapsed at first.
class Spoiler : public QWidget {
    Q_OBJECT
public:
    explicit Spoiler(QWidget* parent = nullptr, const QString& title = QString(), int animationDuration = 200);

    // Puts `layout` into the content area and sets the animations' heights from it.
    void setContentLayout(QLayout* layout);

    QToolButton* toggleButton() const { return toggle_button; }
    QScrollArea* contentArea() const { return content_area; }
    QParallelAnimationGroup* animation() const { return toggle_animation; }

public Q_SLOTS:
    void toggle(bool checked);

private:
    void setAnimationHeights(int content_height);
    int animationDuration;
    QGridLayout* main_layout;
    QToolButton* toggle_button;
    QScrollArea* content_area;
    QParallelAnimationGroup* toggle_animation;
};
