// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A dialog seam for tests: it records every dialog and chooser the code under test
// opens and answers at once from queues, so no test ever blocks on a modal window.
// Constructing it installs it; destroying it restores the real dialogs.

#include "util/DialogSeam.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QQueue>
#include <QString>
#include <QWidget>

#include <functional>

class ScriptedDialogs : public DialogSeam {
public:
    enum class Kind { Dialog, ExistingDirectory, SaveFileName, OpenFileName };

    // One dialog or chooser as it was when shown.
    struct Shown {
        Kind kind = Kind::Dialog;
        QString className;   // meta-object class name of the dialog ("NotifyUser", "QMessageBox" ...)
        QString title;       // window title, or the chooser's caption
        QString text;        // QMessageBox text
        QString informativeText;
        QString detailedText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons; // QMessageBox standard buttons
        QWidget* parent = nullptr; // for comparison only; may have been deleted since
        QString directory;   // chooser's start folder
        QString filter;      // chooser's filter
    };

    ScriptedDialogs() { DialogSeam::install(this); }
    ~ScriptedDialogs() override
    {
        if (&DialogSeam::instance() == this)
            DialogSeam::install(nullptr);
    }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // Queues the result code of the next exec().
    void answer(int resultCode)
    {
        execAnswers.enqueue([resultCode](QDialog&) { return resultCode; });
    }
    // Queues an action on the next dialog (fill its fields, click a button ...); its
    // return value is the result code.
    void answerWith(std::function<int(QDialog&)> action) { execAnswers.enqueue(std::move(action)); }
    // Answers every dialog titled `title` with `resultCode` from now on, before the queue
    // (for tests that give up results file after file, as a user answering Yes would).
    void answerAlways(const QString& title, int resultCode) { standingAnswers.insert(title, resultCode); }
    // Queues the next chooser's path ("" = cancelled) and, optionally, its selected filter.
    void answerPath(const QString& path, const QString& selectedFilter = QString())
    {
        pathAnswers.enqueue({path, selectedFilter});
    }

    const QList<Shown>& shown() const { return shownDialogs; }
    bool allAnswersUsed() const { return execAnswers.isEmpty() && pathAnswers.isEmpty(); }

    // Unanswered dialogs get what closing them would give: for a message box its
    // escape button, for any other dialog Rejected.
    int exec(QDialog& dialog) override
    {
        Shown record;
        record.kind = Kind::Dialog;
        record.className = QString::fromLatin1(dialog.metaObject()->className());
        record.title = dialog.windowTitle();
        record.parent = dialog.parentWidget();
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            record.text = box->text();
            record.informativeText = box->informativeText();
            record.detailedText = box->detailedText();
            record.icon = box->icon();
            record.buttons = box->standardButtons();
        }
        shownDialogs << record;
        if (const auto standing = standingAnswers.constFind(record.title); standing != standingAnswers.constEnd())
            return *standing;
        if (!execAnswers.isEmpty())
            return execAnswers.dequeue()(dialog);
        if (auto* box = qobject_cast<QMessageBox*>(&dialog))
            return closeAnswer(*box);
        return QDialog::Rejected;
    }

    QString existingDirectory(QWidget* parent, const QString& caption, const QString& directory) override
    {
        return choose(Kind::ExistingDirectory, parent, caption, directory, QString(), nullptr);
    }

    QString saveFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                         QString* selectedFilter) override
    {
        return choose(Kind::SaveFileName, parent, caption, directory, filter, selectedFilter);
    }

    QString openFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                         QString* selectedFilter) override
    {
        return choose(Kind::OpenFileName, parent, caption, directory, filter, selectedFilter);
    }

private:
    struct PathAnswer {
        QString path;
        QString selectedFilter;
    };

    QString choose(Kind kind, QWidget* parent, const QString& caption, const QString& directory,
                   const QString& filter, QString* selectedFilter)
    {
        Shown record;
        record.kind = kind;
        record.title = caption;
        record.parent = parent;
        record.directory = directory;
        record.filter = filter;
        shownDialogs << record;
        if (pathAnswers.isEmpty())
            return QString();
        const PathAnswer next = pathAnswers.dequeue();
        if (selectedFilter && !next.path.isEmpty())
            *selectedFilter = next.selectedFilter.isEmpty() ? filter.section(QStringLiteral(";;"), 0, 0)
                                                            : next.selectedFilter;
        return next.path;
    }

    // The button Escape or the close button would press, found the way QMessageBox
    // finds it: the set escape button, the only button, Cancel, the only reject-role
    // button, the only no-role button.
    static int closeAnswer(QMessageBox& box)
    {
        QAbstractButton* escape = box.escapeButton();
        const QList<QAbstractButton*> buttons = box.buttons();
        if (!escape && buttons.size() == 1)
            escape = buttons.first();
        if (!escape)
            escape = box.button(QMessageBox::Cancel);
        for (QMessageBox::ButtonRole role : {QMessageBox::RejectRole, QMessageBox::NoRole}) {
            if (escape)
                break;
            QList<QAbstractButton*> withRole;
            for (QAbstractButton* button : buttons)
                if (box.buttonRole(button) == role)
                    withRole << button;
            if (withRole.size() == 1)
                escape = withRole.first();
        }
        if (!escape)
            return QDialog::Rejected;
        const QMessageBox::StandardButton standard = box.standardButton(escape);
        return standard != QMessageBox::NoButton ? int(standard) : int(QDialog::Rejected);
    }

    QList<Shown> shownDialogs;
    QHash<QString, int> standingAnswers;
    QQueue<std::function<int(QDialog&)>> execAnswers;
    QQueue<PathAnswer> pathAnswers;
};
