// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_WholeVideoProgressView.h"

#include <QWidget>

class AnalysisSession;
class QCloseEvent;
class WholeVideoPresenter;

// The progress window of Tools > "Analyse Whole Video": frames measured of the frames
// asked for, the rate, the time left and Cancel. A window of its own that does not block
// the main window, created hidden with the main window and shown while a run lasts.
// Closing it cancels the run. User-interface thread only.
class WholeVideoProgressView : public QWidget, public Ui::WholeVideoProgressView {
    Q_OBJECT
public:
    WholeVideoProgressView(AnalysisSession* session, QWidget* parent);

    WholeVideoPresenter* whole_video_presenter = nullptr;

    // Forward to the presenter.
    void analyseWholeVideo();
    void cancelAnalysis();

protected:
    void closeEvent(QCloseEvent* event) override;
};
