// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class PendantDropSettingsView;

// The pendant-drop settings' logic: the solvent library and its file "solvents.csv"
// in the per-user data folder. The library is an ordered list of rows, each the
// fields of one file line: name, density in g/ml, and any further fields, which are
// kept as read. Every row in the list has a name and a usable density, and the list
// is never empty. User-interface thread only.
class PendantDropPresenter : public QObject {
    Q_OBJECT
public:
    explicit PendantDropPresenter(PendantDropSettingsView* view);

    // Reads the library file (creating it from the built-in solvents when missing),
    // fills the chooser and shows the first solvent's density. Rows without a name
    // or a usable density are left out and reported; the original file is then kept
    // as a backup and the file rewritten with what was usable (the built-in solvents
    // when nothing was).
    void loadSolvents();
    // The user chose `selected` in the chooser.
    void dropDensity(const QString& selected);
    // Asks for a new solvent, appends it to the library and selects it.
    void addNewSolvent();
    // Deletes the solvent `item` after the user confirmed; `part` is "solvent".
    void deleteOption(const QString& part, const QString& item);

    const QList<QStringList>& solventRows() const { return solvent; }

    // Densities outside this range cannot be shown by the density box.
    static constexpr double kMaxDensity = 10000.0;

Q_SIGNALS:
    // A line for the message console; `colour` is a console colour code or empty.
    void consoleMessage(const QString& message, const QString& colour);

private:
    // Writes the whole library to the file, replacing it atomically; reports failure.
    bool saveSolvents();
    // Fills the chooser, selects row `index` and shows its density.
    void showSolvents(int index);
    void useBuiltInSolvents();

    PendantDropSettingsView* view;
    QList<QStringList> solvent;
};
