// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MediaKinds.h"
#include "session/ResultsJournal.h"
#include "util/Steps.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class AboutView;
class AnalysisExporter;
class MainWindow;
class NembraUpdaterView;
class QCloseEvent;
class QNetworkAccessManager;
class QThreadPool;
class VersionFetch;

// The main window's logic: loading media into the session, the tool-bar commands, and
// the reporting operations (console, status bar, title, notices) that every part of the
// program uses. User-interface thread only.
class MainWindowPresenter : public QObject {
    Q_OBJECT
public:
    explicit MainWindowPresenter(MainWindow* main_window);
    ~MainWindowPresenter() override;

    // Media loading.
    QString vidfile;          // the file to load next
    QString default_load_dir; // the user's home folder
    std::optional<QString> load_dir;
    // Frames per second last given for a sequence or a stack without a time table: the
    // question's answer at the next such load, kept in "Last Used" as "Frame Rate".
    double frame_rate = 25.0;
    // Whether the analysis view shows the edge image of the ROI.
    bool toggle_canny = false;
    // Writes the stored results as CSV; holds the save folders.
    AnalysisExporter* analysis_exporter = nullptr;

    // How a picture with numbered siblings is loaded: as their image sequence (a file the
    // user chose), or alone (a photo the camera has just written: "Image 1 (3).png" has a
    // sibling "Image 1 (2).png").
    enum class Siblings { Sequence, Ignored };
    void loadData();
    // Loads `path` as if the user had chosen it with Load (a file named on the
    // command line, as a file manager's "Open with" passes it).
    void openFile(const QString& path, Siblings siblings = Siblings::Sequence);
    bool selectLoadData();
    // Loads `vidfile` into the session. A file of another kind, or one that cannot be
    // read, is refused with a red console line and changes nothing; so is every load
    // while Analyse Whole Video runs. A sequence or a stack without a time table asks for
    // its frame rate first (Cancel leaves the loaded file as it was).
    void loadFile(Siblings siblings = Siblings::Sequence);
    // After a load: Show Edges off, the rotation box at 0, "Load Complete", the title.
    void loadComplete();
    // The frame rate of a sequence or a stack, asked through the dialog seam with the last
    // one given; nothing when the question is cancelled.
    std::optional<double> askFrameRate(const QString& file_name, nembra::MediaKind kind);
    // Empties the stored results (and what shows them).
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
    // Saves the results; once written, nothing of them counts as unsaved.
    void saveAnalysis();
    // Asks "Discard N unsaved results?" when the loaded file has results stored since the
    // last save; true when there are none or the user answers Yes.
    bool confirmDiscard();
    // At start: offers each results journal a crashed or killed run left (newest first)
    // for restoring ("Restore the unsaved analysis of FILE (N frames)?"). Yes loads the
    // file and stores the journal's results again, as they were; No removes the journal.
    // Journals whose results were all saved go without a question.
    void offerRestore();
    void restore(const ResultsJournal::LeftOver& journal);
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

    // Calibration: the scale in millimetres per pixel from the needle (or another round
    // object of known diameter) inside the ROI of the current frame. The circle found
    // is drawn in green and the scale goes into the pendant-drop settings; the diameter
    // used is kept in "calibration.csv" in the per-user data folder. A failure leaves
    // the scale and the file as they were and says why in one red console line.
    int thresh_1 = 200; // edge thresholds of the last calibration
    int thresh_2 = 100;
    void calibrate();
    // 3600 points of the circle about (cx, cy) with radius r, both ends at angle 0, each
    // shifted by half a pixel so that the circle lies on pixel centres.
    static std::pair<std::vector<double>, std::vector<double>> createCircleData(double cx, double cy, double r);
    // Replaces "calibration.csv" whole with "Calibration," and the diameter, CR LF;
    // false (and a red console line) when it could not be written.
    bool saveCalibration();
    // At start-up: the diameter of the last calibration back into the pendant-drop
    // settings. A missing or unreadable file changes nothing.
    void loadCalibration();

    // Settings of the group "Last Used" in the settings store (QSettings' native format,
    // organisation "Nembra", application "Contact Angle"). Stored values that cannot be
    // read as their kind are ignored and the default holds.
    // Everything but the window state; read during construction, before the theme.
    void readWindowConfig();
    // Shows the window maximised (the default) or at its stored position and geometry.
    void showWindow();
    // The position that centres the window's size hint in the primary screen's
    // available area (the screen's own offset not added).
    QPoint centreWindow() const;
    // Writes every key; throws std::runtime_error when the store could not be written.
    void writeWindowConfig();

    // The main window's close: asks "Exit?" while a play-through, a recording or an
    // analysis worker runs, and "Discard N unsaved results?" while there are any (No to
    // either keeps everything running), then runs closeSteps() (each runs even when one
    // before it fails), reports "All done. Bye!" and ends the application, whatever
    // other top-level windows are still open.
    void closeEvent(QCloseEvent* event);
    // The questions of the close; true when the window may close (its unsaved results
    // then given up).
    bool confirmClose();
    // A signal to end (SIGTERM, SIGHUP): the close runs as the close button's does, without
    // its questions; unsaved results stay in their journal for the next start.
    void closeWithoutQuestions();
    // The close sequence in order: save the settings, stop the camera, the play-through
    // and the analysis, wait for both thread pools (at most close_wait_ms each), close the
    // edge threshold window. Its status messages are shown and logged at INFO.
    QList<NamedStep> closeSteps(QCloseEvent* event);
    int close_wait_ms = 10000;
    // Workers that had not ended when the close gave up waiting for them: the program
    // then ends without waiting again (main).
    bool workAbandoned() const { return work_abandoned; }
    // Whether closing must ask first.
    bool workInProgress() const;

    // The view finder's and the frame navigation's parts of the close.
    // True while the view finder records a video.
    bool recording() const;
    // Ends a recording and the camera loop and releases the camera.
    void stopCamera();
    // Waits (at most close_wait_ms) until a recording's file is complete.
    void finishRecording();
    // The view finder saves its capture settings and hides.
    void closeViewFinder(QCloseEvent* event);
    // The play-through ends at once, without showing a frame.
    void stopPlayThrough();

private:
    // Waits for `pool` at most close_wait_ms; logs the workers it gives up on.
    void waitForPool(QThreadPool& pool, const QString& work);
    void versionFetched(const QByteArray& body, bool startup);
    void updateFailed(const QString& reason);

    QNetworkAccessManager* network = nullptr;

    MainWindow* main_window;
    bool work_abandoned = false;
    bool close_without_questions = false;
    // A close is under way (its questions may be open).
    bool closing = false;
};
