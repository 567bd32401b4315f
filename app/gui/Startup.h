// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>

class QSplashScreen;
class SplashProgress;

// The splash screen with the maker's logo and a SplashProgress bar (maximum 14) at
// its bottom centre, already shown.
std::pair<QSplashScreen*, SplashProgress*> splashScreen();

// The thirteen loading stages of the start-up, each readying the component it is
// named after; the bar rises by one after each (13 at the end).
void runLoadingStages(SplashProgress* progress_bar);

// Reads the bundle's start-up style sheet and makes it the application's sheet.
void applyStartupStyleSheet();
