// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/Spoiler.h"

#include <QGridLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>

// Builds the section shut, then opens and shuts it by animating heights. A click on the button
// reaches toggle, which picks the direction and runs one animation group over the widget's own
// height limits and the content's maximum height. setAnimationHeights supplies the end points,
// both when a layout is set and again before a run that starts from rest.
Spoiler::Spoiler(QWidget* parent, const QString& title, int animationDuration)
    : QWidget(parent)
    , animationDuration(animationDuration)
    , main_layout(new QGridLayout(this))
    , toggle_button(new QToolButton(this))
    , content_area(new QScrollArea(this))
    , toggle_animation(new QParallelAnimationGroup(this))
{
    toggle_button->setStyleSheet(QStringLiteral("QToolButton { border: 2px; }"));
    toggle_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_button->setArrowType(Qt::RightArrow);
    toggle_button->setText(title);
    toggle_button->setCheckable(true);
    toggle_button->setChecked(false);

    content_area->setStyleSheet(QStringLiteral("QScrollArea { border: 2px; border-color: grey }"));
    content_area->setAutoFillBackground(true);
    content_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    content_area->setMinimumHeight(0);
    // With a maximum of zero the content takes no room until the animation raises it.
    content_area->setMaximumHeight(0);

    // The order matters: setAnimationHeights treats the last animation as the content's and those
    // before it as the widget's own.
    toggle_animation->addAnimation(new QPropertyAnimation(this, "minimumHeight"));
    toggle_animation->addAnimation(new QPropertyAnimation(this, "maximumHeight"));
    toggle_animation->addAnimation(new QPropertyAnimation(content_area, "maximumHeight"));

    main_layout->setVerticalSpacing(0);
    main_layout->setContentsMargins(0, 0, 0, 0);
    main_layout->addWidget(toggle_button, 0, 0, 1, 1, Qt::AlignLeft);
    main_layout->addWidget(content_area, 1, 0, 1, 3);

    connect(toggle_button, &QToolButton::clicked, this, &Spoiler::toggle);
}

// A click during a run only reverses the direction: start() does nothing while the group is
// running, so the slide turns back from its current height.
void Spoiler::toggle(bool checked)
{
    toggle_button->setArrowType(checked ? Qt::DownArrow : Qt::RightArrow);
    toggle_animation->setDirection(checked ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    // The content's height is measured now: a style sheet or theme applied since the
    // content was set can have changed it.
    if (toggle_animation->state() != QAbstractAnimation::Running && content_area->layout())
        setAnimationHeights(content_area->layout()->sizeHint().height());
    toggle_animation->start();
}

void Spoiler::setContentLayout(QLayout* layout)
{
    // QWidget::setLayout does not replace an existing layout, so the old one must go first.
    // `layout` must not be null, as its size hint is read below.
    delete content_area->layout();
    content_area->setLayout(layout);
    setAnimationHeights(layout->sizeHint().height());
}

void Spoiler::setAnimationHeights(int content_height)
{
    // From the shut state, with a size hint of 24, a content maximum of 0 and content 100 high,
    // the widget runs from 24 to 124 and the content from 0 to 100.
    const int collapsed_height = sizeHint().height() - content_area->maximumHeight();
    for (int i = 0; i < toggle_animation->animationCount() - 1; ++i) {
        auto* animation = static_cast<QPropertyAnimation*>(toggle_animation->animationAt(i));
        animation->setDuration(animationDuration);
        animation->setStartValue(collapsed_height);
        animation->setEndValue(collapsed_height + content_height);
    }
    auto* content_animation =
        static_cast<QPropertyAnimation*>(toggle_animation->animationAt(toggle_animation->animationCount() - 1));
    content_animation->setDuration(animationDuration);
    content_animation->setStartValue(0);
    content_animation->setEndValue(content_height);
}
