// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <optional>
#include <string_view>

class QWidget;

// Path of a data file installed with the application: the parts joined onto the
// data folder, which is the executable's folder when the data files lie beside it
// ("resources/image" exists there), else the installed data folder
// (share/nembra-contact-angle beside the executable's bin folder) when it holds them,
// and otherwise the current working directory.
QString resourcePathFromParts(const QStringList& parts);

template <typename... Parts>
QString resourcePath(const Parts&... parts)
{
    return resourcePathFromParts(QStringList{QString(parts)...});
}

// An installed picture (resourcePath(relative)) as the media layer decodes it: blue-green-red,
// or grey for a grey picture; empty when it is missing or cannot be read.
cv::Mat readInstalledPicture(const QString& relative);

// True when the folder part of `path` (the working directory when it has none) is
// an existing folder the current user may write in.
bool isPathCreatable(const QString& path);

struct SaveCheck {
    bool valid = false;
    QString error; // empty when valid
};

// The nine characters that no file name on the target platforms may contain.
extern const QString kIllegalNameCharacters;

// Checks a save target before anything is written; `name` comes without extension
// and `type` without its dot. Reports the first failing check only.
SaveCheck validSaveCheck(const QString& folder, const QString& name, const QString& type);

// Folder chooser through the dialog seam. Nothing when the user cancels; a chosen
// folder that does not exist is created (one level). Throws std::runtime_error when
// that fails.
std::optional<QString> getFolder(QWidget* parent, const QString& caption, const QString& directory);

struct FileChoice {
    QString path;
    QString filter; // the filter selected in the dialog
};

// Save-file chooser through the dialog seam. Nothing when the user cancels.
std::optional<FileChoice> getFileName(QWidget* parent, const QString& caption, const QString& directory,
                                      const QString& filter);

// The per-user data folder: the local application-data folder + "/Nembra/Contact Angle".
// Only names it; getPathTo creates it.
QString dataFolder();

// Path of `file` in the per-user data folder (the local application-data folder +
// "/Nembra/Contact Angle"), which is created with its parents when missing.
// `file` may start with either separator ("\calibration.csv", "/solvents.csv").
// Throws std::runtime_error when the folder cannot be created.
QString getPathTo(const QString& file);

// Writes `content` as the whole file `path` (nembra::OutputFile: a temporary file beside
// it, flushed to the disk, renamed into place), so the file appears or is replaced whole,
// or stays as it was. Without `overwrite` an existing file, also one that appears
// meanwhile, is left alone. Returns the console text of a failure ("Could not write "
// path ": " reason), or an empty text.
QString writeWholeFile(const QString& path, std::string_view content, bool overwrite);

// `n` new parentless empty widgets to fill layouts: Expanding in each direction whose
// flag is set, Minimum in the other. The caller (or the layout they join) owns them.
QList<QWidget*> createDummy(int n, bool expand_x = true, bool expand_y = true);

// The first of "{base}.{extension}", "{base} (2).{extension}", "{base} (3).{extension}"
// ... that names nothing in `folder` (not even a dangling link) and for which
// `companion_taken` (a file that goes with it) is false: the full path.
QString freeFileName(const QString& folder, const QString& base, const QString& extension,
                     const std::function<bool(const QString& path)>& companion_taken = {});
