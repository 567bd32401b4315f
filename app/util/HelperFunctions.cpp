// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/HelperFunctions.h"

#include "ImageFile.h"
#include "InputError.h"
#include "OutputFile.h"

#include "util/DialogSeam.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSizePolicy>
#include <QStandardPaths>
#include <QWidget>

#include <stdexcept>

// Finds, chooses, checks and writes files, and makes filler widgets for layouts. The two choosers
// ask through DialogSeam, validSaveCheck ends in isPathCreatable, and getPathTo builds on
// dataFolder. Outcomes are reported in three ways: an empty optional for a cancelled chooser,
// std::runtime_error for a folder that cannot be created, and a returned text for a failed check
// or write.
const QString kIllegalNameCharacters = QStringLiteral("\\/:*?\"<>|");

QString resourcePathFromParts(const QStringList& parts)
{
    QString base;
    // applicationDirPath() needs an application object; without one the search is skipped and the
    // working directory serves as base.
    if (QCoreApplication::instance()) {
        // Beside the executable (a build, or a copy kept in one folder), else where
        // an installation puts them (bin/ and share/nembra-contact-angle/).
        const QString appDir = QCoreApplication::applicationDirPath();
        for (const QString& folder : {appDir, appDir + QStringLiteral("/" NEMBRA_INSTALLED_DATA_DIR)}) {
            if (QFileInfo(folder + QStringLiteral("/resources/image")).isDir()) {
                base = folder;
                break;
            }
        }
    }
    if (base.isEmpty())
        base = QDir::current().absolutePath();
    QString path = base;
    for (const QString& part : parts)
        path += QLatin1Char('/') + part;
    return QDir::cleanPath(path);
}

cv::Mat readInstalledPicture(const QString& relative)
{
    try {
        return nembra::readImageFile(resourcePath(relative).toStdString());
    } catch (const nembra::InputError&) {
        return {};
    }
}

bool isPathCreatable(const QString& path)
{
    // Only the folder is examined, so the file need not exist: "out/a.csv" is judged by "out"
    // alone.
    QString folder = QFileInfo(path).path();
    if (folder.isEmpty())
        folder = QStringLiteral(".");
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

SaveCheck validSaveCheck(const QString& folder, const QString& name, const QString& type)
{
    if (folder.isEmpty())
        return {false, QStringLiteral("No save directory specified")};
    if (!QFileInfo(folder).isDir())
        return {false, QStringLiteral("Specified save directory does not exist")};
    if (name.isEmpty())
        return {false, QStringLiteral("No file name specified")};
    // Must come before the path is joined below: a name such as "sub/run" would otherwise be
    // judged by the folder "sub" instead of the chosen one.
    for (const QChar c : name) {
        if (kIllegalNameCharacters.contains(c))
            return {false, QStringLiteral("Specified file name not valid, cannot contain \\ / : * ? \" < > |")};
    }
    if (!isPathCreatable(folder + QLatin1Char('/') + name + QLatin1Char('.') + type))
        return {false, QStringLiteral("Save directory or file name not valid")};
    return {true, QString()};
}

std::optional<QString> getFolder(QWidget* parent, const QString& caption, const QString& directory)
{
    const QString folder = DialogSeam::instance().existingDirectory(parent, caption, directory);
    if (folder.isEmpty())
        return std::nullopt;
    // mkdir runs only when the folder is missing, since it also returns false for one that already
    // exists.
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder))
        throw std::runtime_error("Could not create the folder " + QDir::toNativeSeparators(folder).toStdString());
    return folder;
}

std::optional<FileChoice> getFileName(QWidget* parent, const QString& caption, const QString& directory,
                                      const QString& filter)
{
    QString selected;
    const QString path = DialogSeam::instance().saveFileName(parent, caption, directory, filter, &selected);
    if (path.isEmpty())
        return std::nullopt;
    return FileChoice{path, selected};
}

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Nembra/Contact Angle");
}

QString getPathTo(const QString& file)
{
    const QString folder = dataFolder();
    if (!QDir().mkpath(folder))
        throw std::runtime_error("Could not create the folder " + QDir::toNativeSeparators(folder).toStdString());
    // Backslashes become slashes first, so one loop strips either kind of leading separator:
    // "\calibration.csv" turns into "/calibration.csv", then "calibration.csv".
    QString bare = QString(file).replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (bare.startsWith(QLatin1Char('/')))
        bare.remove(0, 1);
    return folder + QLatin1Char('/') + bare;
}

QString writeWholeFile(const QString& path, std::string_view content, bool overwrite)
{
    // Only OutputFileError is turned into text; any other exception reaches the caller.
    try {
        nembra::writeWholeFile(path.toStdString(), content, overwrite);
        return {};
    } catch (const nembra::OutputFileError& error) {
        // Both values go into one arg() call, so a "%2" inside the path is not taken for the
        // placeholder of the reason.
        return QStringLiteral("Could not write %1: %2")
            .arg(QDir::toNativeSeparators(path), QString::fromStdString(error.reason));
    }
}

QList<QWidget*> createDummy(int n, bool expand_x, bool expand_y)
{
    // For n of zero or less the list stays empty.
    QList<QWidget*> widgets;
    for (int i = 0; i < n; ++i) {
        auto* widget = new QWidget;
        widget->setSizePolicy(expand_x ? QSizePolicy::Expanding : QSizePolicy::Minimum,
                              expand_y ? QSizePolicy::Expanding : QSizePolicy::Minimum);
        widgets << widget;
    }
    return widgets;
}

QString freeFileName(const QString& folder, const QString& base, const QString& extension,
                     const std::function<bool(const QString& path)>& companion_taken)
{
    const QDir dir(folder);
    const auto taken = [&companion_taken](const QString& path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink() || (companion_taken && companion_taken(path));
    };
    QString path = dir.filePath(base + QLatin1Char('.') + extension);
    for (int i = 2; taken(path); ++i)
        path = dir.filePath(base + QStringLiteral(" (%1).").arg(i) + extension);
    return path;
}
