// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/SplashProgress.h"

// A plain QProgressBar that requests activation of its window once built.
SplashProgress::SplashProgress(QWidget* parent)
    : QProgressBar(parent)
{
    activateWindow();
}
