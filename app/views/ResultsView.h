// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class ResultsView;
}
class AnalysisSession;
class GraphView;
class ResultsViewPresenter;

// The results panel: the values of the latest measurement as captioned lines, five
// for a contact-angle measurement and four for a pendant-drop measurement, following
// the session's analysis type. Changing the layout also relabels the results graph and
// shows or hides its legend.
class ResultsView : public QWidget {
    Q_OBJECT
public:
    ResultsView(AnalysisSession* session, GraphView* graph, QWidget* parent = nullptr);
    ~ResultsView() override;

    ResultsViewPresenter* results_view_presenter = nullptr;

    // Lays the panel and the graph out for the session's analysis type.
    void changeAnalysisMode();
    void configureContactAngleResults();
    void configurePendantDropResults();
    // Left angle, left RMS error, right angle, right RMS error, average angle.
    void updateContactAngleResults(const QStringList& values);
    // Surface tension, RMS error, radius, Bond number.
    void updatePendantDropResults(const QStringList& values);

private:
    std::unique_ptr<Ui::ResultsView> ui;
};
