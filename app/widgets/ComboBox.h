// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>

// A combo box that says when its list is about to open and when it loses keyboard
// focus (which Qt also reports when its own list opens), each before the base class
// handles it, so the list can be filled just before it shows.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override;

Q_SIGNALS:
    void popupAboutToBeShown();
    void focusOutSignal();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};
