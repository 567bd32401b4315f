// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

class AnalysisSession;
class GraphView;
class QVBoxLayout;
class ResultLabel;
class ResultsView;

// The results panel's logic: it builds the label set of the analysis type in force
// and writes the values of a measurement after their captions. The values arrive
// formatted and are shown as passed.
class ResultsViewPresenter : public QObject {
    Q_OBJECT
public:
    static const QStringList CONTACT_ANGLE_CAPTIONS;
    static const QStringList PENDANT_DROP_CAPTIONS;

    ResultsViewPresenter(ResultsView* results_view, AnalysisSession* session, GraphView* graph,
                         QVBoxLayout* results_content_layout);

    void changeAnalysisMode();
    // Each builds its label set with bare captions in place of any set shown before.
    void configureContactAngleResults();
    void configurePendantDropResults();
    // Caption + value for each label that has a value; further values are ignored and
    // labels without a value keep their text.
    void updateContactAngleResults(const QStringList& values);
    void updatePendantDropResults(const QStringList& values);

private:
    struct LabelSet {
        QVBoxLayout* layout = nullptr;
        QList<ResultLabel*> labels;
    };

    LabelSet buildSet(const QStringList& captions);
    // Removes a set from the panel and destroys it; an absent set is ignored.
    static void discardSet(LabelSet& set);
    static void showValues(const LabelSet& set, const QStringList& captions, const QStringList& values);

    ResultsView* results_view;
    AnalysisSession* session;
    GraphView* graph;
    QVBoxLayout* results_content_layout;
    LabelSet contact_angle_set;
    LabelSet pendant_drop_set;
};
