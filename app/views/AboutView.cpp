// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/AboutView.h"

#include "util/Defaults.h"
#include "views/LicenseView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSvgRenderer>
#include <QSvgWidget>

namespace {

// Builds the About window, a logo beside a column of texts and buttons, all owned by the window
// through Qt's parent links. The constructor picks the first logo through updateTheme(), which can
// be called again when the theme changes. showLicense() and closeEvent() share the `license`
// pointer; being a QPointer, it turns null by itself when the licence window is deleted.
QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Keeps Qt from guessing at rich text, so the characters are shown as written and the address
    // in the attribution stays plain text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Qt::Window makes this a separate top-level window even with a parent, which still owns it and
// deletes it.
AboutView::AboutView(const QString& version_text, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("About"));
    setWindowIcon(QIcon(QStringLiteral(":/nembra-icon")));

    logo = new QSvgWidget(this);
    // The logo on a dark window is white, on a light one blue.
    const QPalette palette = QApplication::palette();
    // The theme counts as dark when its text is at least as light as its background: text of
    // lightness 255 on a window of 50 gives the white logo. `logo` must exist by now, as
    // updateTheme() uses it unchecked.
    updateTheme(palette.color(QPalette::WindowText).lightness() >= palette.color(QPalette::Window).lightness());

    title_label = new QLabel(APPLICATION_NAME + QStringLiteral(" v") + version_text, this);
    // font() gives a copy, so the changes take effect only once it is set back on the label.
    QFont title_font = title_label->font();
    title_font.setPointSize(18);
    title_font.setWeight(QFont::DemiBold);
    title_label->setFont(title_font);

    description_label = wrappedLabel(
        QStringLiteral("Application for performing contact and angle and surface tension measurements on sessile drops."),
        this);
    attribution_label = wrappedLabel(
        QStringLiteral("Written in C++ with the Qt 6 toolkit (Qt Widgets, Qt Charts and Qt SVG), the OpenCV "
                       "computer vision library and the Eigen linear algebra library. Icons from Material "
                       "Design Icons by Pictogrammers, Font Awesome 4.7 by Dave Gandy, Elusive Icons by Team "
                       "Redux, and Font Awesome 5 Free by Fonticons, Inc., licensed under CC BY 4.0 "
                       "(https://creativecommons.org/licenses/by/4.0/). The terms of these components are "
                       "given in the software licence."),
        this);
    notice_label = wrappedLabel(QStringLiteral("Copyright (C) 2026 the Nembra Contact Angle developers. Free "
                                               "software under the GNU General Public License, version 3 or "
                                               "later, with no warranty."),
                                this);

    license_button = new QPushButton(QStringLiteral("License"), this);
    close_button = new QPushButton(QStringLiteral("Close"), this);
    connect(license_button, &QPushButton::clicked, this, &AboutView::showLicense);
    // close() leads to closeEvent(), so the button takes the licence window along just as the
    // window frame's own close control does.
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(license_button);
    buttons->addWidget(close_button);

    // Object names as the members are named, so scripts and tests find the widgets.
    setObjectName(QStringLiteral("AboutView"));
    logo->setObjectName(QStringLiteral("logo"));
    title_label->setObjectName(QStringLiteral("title_label"));
    description_label->setObjectName(QStringLiteral("description_label"));
    attribution_label->setObjectName(QStringLiteral("attribution_label"));
    notice_label->setObjectName(QStringLiteral("notice_label"));
    license_button->setObjectName(QStringLiteral("license_button"));
    close_button->setObjectName(QStringLiteral("close_button"));

    auto* layout = new QGridLayout(this);
    // The logo spans rows 0 to 3 beside the four texts; the buttons have row 4 to themselves, at
    // the right of the text column.
    layout->addWidget(logo, 0, 0, 4, 1);
    layout->addWidget(title_label, 0, 1);
    layout->addWidget(description_label, 1, 1);
    layout->addWidget(attribution_label, 2, 1);
    layout->addWidget(notice_label, 3, 1);
    layout->addLayout(buttons, 4, 1, Qt::AlignRight);
    // Extra width goes to the text column alone. The minimum widths below add up to 700 pixels
    // before margins and spacing.
    layout->setColumnStretch(1, 1);
    layout->setColumnMinimumWidth(0, 300);
    layout->setColumnMinimumWidth(1, 400);
}

void AboutView::showLicense()
{
    // Covers the first opening and a licence window already gone, since deleting null does
    // nothing. An earlier window that still exists is removed, so at most one opened from here
    // remains.
    delete license;
    license = new LicenseView(this);
    license->show();
}

void AboutView::updateTheme(bool dark)
{
    logo->load(dark ? QStringLiteral(":/nembra-logo-white-svg") : QStringLiteral(":/nembra-logo-blue-svg"));
    // By default the renderer stretches a drawing to fill the widget. The mode is set after each
    // load() so that it applies to the drawing just loaded.
    logo->renderer()->setAspectRatioMode(Qt::KeepAspectRatio);
}

void AboutView::closeEvent(QCloseEvent* event)
{
    // Null when no licence window was opened or it has been deleted since.
    if (license)
        license->close();
    QWidget::closeEvent(event);
}
