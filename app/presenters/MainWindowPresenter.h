// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <opencv2/videoio.hpp>

#include <optional>

class AboutView;
class AnalysisExporter;
class MainWindow;
class NembraUpdaterView;
class QNetworkAccessManager;
class VersionFetch;

// The main window's logic: loading media, the tool-bar commands, and the reporting
// operations (console, status bar, title, notices) that every part of the program
// uses. User-interface thread only.
class MainWindowPresenter : public QObject {
    Q_OBJECT
public:
    explicit MainWindowPresenter(MainWindow* main_window);
    ~MainWindowPresenter() override;

    // Media loading.
    QString vidfile;          // the file to load next
    QString default_load_dir; // the user's home folder
    std::optional<QString> load_dir;
    cv::VideoCapture video;   // the open capture of the current video
    bool video_open = false;
    // Whether the analysis view shows the edge image of the ROI.
    bool toggle_canny = false;
    // Writes the stored results as CSV; holds the save folders.
    AnalysisExporter* analysis_exporter = nullptr;

    void loadData();
    // Loads `path` as if the user had chosen it with Load (a file named on the
    // command line, as a file manager's "Open with" passes it).
    void openFile(const QString& path);
    bool selectLoadData();
    void loadFile();
    void prepareForLoad();
    void loadVideoFile();
    void loadImageFile();
    void loadComplete();
    void readSpecificFrame();
    void readFinished();
    void openVid();
    void closeVid();
    void resetUI();
    void clearPlots();

    // Commands of the tool bar and the "Tools" menu.
    void analyse();
    void clearFits();
    void stopAndClear();
    void toggleAnalysis();
    void resetROI();
    void resetView();
    void showCanny(bool checked);
    // The analysis type chosen in the tool bar's box; nothing happens when it is the
    // type already in force.
    void changeAnalysisType(int index);
    void openCannyDialogue();
    void selectCamera();
    void openCamera();
    void loadSolvents();
    void saveAnalysis();
    void setDefaultSaveDirectory();

    // Reporting.
    void updateConsole(const QString& message, const QString& colour = QString());
    // The error being handled (if any) to standard error and output, then the message
    // on the console.
    void printMessage(const QString& message);
    void printError();
    void printFitError();
    // Status bar message in bold red (error) or green, kept until the next one; with
    // `output` also a log record (WARNING for an error, INFO otherwise).
    void updateStatusBar(const QString& message, bool is_error = true, bool output = false);
    // A worker's error that is not shown to the user: standard output only.
    void threadError(const QString& type, const QString& message, const QString& trace);
    // "Nembra Contact Angle v4.2.2 - " + the file name; the start-up placeholder
    // picture "ana-screen.png" shows as no name.
    void changeTitle(const QString& file_name = QString());
    // The chosen camera in the status bar, or the "No Camera Selected" notice.
    void cameraConnectionNotification();

    // Themes: palette, Fusion style and style sheet, then every icon, the graph and
    // the About logo in the theme's colours (white on dark, black on light).
    void toggleTheme(bool checked);
    void toggleDarkStylesheet();
    void toggleLightStylesheet();
    void changeTheme(const QString& color, bool is_dark_theme);
    // The theme style sheet read by each theme switch (the installed "style.qss").
    QString style_sheet_path;

    // Help menu. The update check runs in the background and reports on the console
    // and in a notice; `startup` true makes it silent unless a newer version exists,
    // and skips it when "Check for updates on startup" is unchecked.
    void checkForUpdates(bool startup = false);
    void showAbout();
    QPointer<NembraUpdaterView> update_view; // the notice last shown
    QPointer<AboutView> about;               // the About window last opened
    // The update check's limit on the whole exchange, and TLS settings that replace the
    // default ones for its request (set by tests that trust their own certificate).
    int update_timeout_ms = 10000;
    std::optional<QSslConfiguration> update_ssl_configuration;
    // The update check waiting for its answer; none once it has ended.
    QPointer<VersionFetch> version_fetch;

    // Saved settings and window placement (read at start-up).
    void readWindowConfig();
    void showWindow();

private:
    // Reads one frame from `video` as grey; empty when the read fails.
    cv::Mat readGreyFrame();
    void versionFetched(const QByteArray& body, bool startup);
    void updateFailed(const QString& reason);

    QNetworkAccessManager* network = nullptr;

    MainWindow* main_window;
};
