// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProgressBar>

// The splash screen's progress bar. It has a class of its own so that style sheets
// can address it by name ("SplashProgress", "SplashProgress::chunk").
class SplashProgress : public QProgressBar {
    Q_OBJECT
public:
    explicit SplashProgress(QWidget* parent = nullptr);
};
