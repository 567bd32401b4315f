// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers for tests of the analysis view: loading a picture the test drew through the
// main presenter, and reading back what an image item shows.

#include "gui/MainWindow.h"
#include "presenters/MainWindowPresenter.h"
#include "ConsoleLines.h"
#include "ScriptedDialogs.h"
#include "UserFolders.h"
#include "util/Resources.h"
#include "views/Console.h"
#include "views/ResultsView.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace analysis_view_test {

// The whole application window for a test program: a home folder of the program's own for
// the settings and data folders (unless the test made one already), scripted dialogs (so the
// start-up notice does not block), a temporary folder for the pictures the test draws.
struct WindowFixture {
    std::optional<TemporaryUserFolders> own_user; // outlives the window
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<MainWindow> window;
    QTemporaryDir folder;

    // Call from initTestCase; false when a temporary folder could not be made.
    // `beforeWindow` may script the dialogs of the start-up (the camera choice).
    bool startWindow(const std::function<void(ScriptedDialogs&)>& beforeWindow = {})
    {
        if (!TemporaryUserFolders::anyActive() && !own_user.emplace().activate())
            return false;
        QStandardPaths::setTestModeEnabled(true);
        registerResources();
        dialogs = std::make_unique<ScriptedDialogs>();
        if (beforeWindow)
            beforeWindow(*dialogs);
        window = std::make_unique<MainWindow>(nullptr, nullptr);
        return folder.isValid();
    }
    // Lets running analyses end, then switches Analyse off for the next test.
    void settleWindow()
    {
        window->analysis_threadpool->waitForDone();
        window->analyse_action->setChecked(false);
    }
    void stopWindow()
    {
        window->analysis_threadpool->waitForDone();
        window.reset();
        dialogs.reset();
    }
};

// Writes a grey picture as a PNG into `folder` and loads it as the user's Load would.
// Grey pixels keep their values through the colour decoding and grey conversion.
inline bool loadPicture(MainWindow& window, const cv::Mat& grey, const QString& folder,
                        const QString& name = QStringLiteral("frame.png"))
{
    const QString path = QDir(folder).filePath(name);
    if (!cv::imwrite(path.toStdString(), grey))
        return false;
    window.main_window_presenter->vidfile = path;
    window.main_window_presenter->loadFile();
    return true;
}

// Label texts of the results panel in the order it shows them.
inline void collectTexts(QLayout* layout, QStringList& texts)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (auto* label = qobject_cast<QLabel*>(item->widget()))
            texts << label->text();
        else if (item->layout())
            collectTexts(item->layout(), texts);
    }
}
inline QStringList panelTexts(const MainWindow& window)
{
    QStringList texts;
    collectTexts(window.results_view->findChild<QLayout*>(QStringLiteral("results_content_layout")), texts);
    return texts;
}

// A copy of a grey image item's picture as a matrix (empty for a null image).
inline cv::Mat toMat(const QImage& image)
{
    if (image.isNull() || image.format() != QImage::Format_Grayscale8)
        return {};
    return cv::Mat(image.height(), image.width(), CV_8UC1, const_cast<uchar*>(image.constBits()),
                   static_cast<std::size_t>(image.bytesPerLine()))
        .clone();
}

// Whether two 8-bit images are equal in size and in every pixel.
inline bool samePixels(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

} // namespace analysis_view_test
