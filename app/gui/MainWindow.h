// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_MainWindow.h"

#include <QMainWindow>
#include <QString>

#include <future>
#include <memory>
#include <optional>
#include <utility>

class AnalysisSession;
class CannySliderView;
class Console;
class GraphView;
class MainView;
class MainWindowPresenter;
class PendantDropSettingsView;
class QComboBox;
class QDoubleSpinBox;
class QSplashScreen;
class QThreadPool;
class ResultsView;
class SplashProgress;
class VideoControlsView;
class VideoView;
class ViewFinderView;
class WholeVideoProgressView;
struct CameraLinks;

// The application's main window: it owns the measuring session, the panels, the dialogs
// and the camera's thread pool, builds them and wires them together. The panels reach
// one another only through the session's signals and what they were given when built.
// The actions, menus, `toolbar` and status bar come from its form (Ui::MainWindow), so
// they are members under their form names.
class MainWindow : public QMainWindow, public Ui::MainWindow {
    Q_OBJECT
public:
    MainWindow(QSplashScreen* splash, SplashProgress* progress_bar, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The camera chosen in the camera selection dialog: (OpenCV device index, name).
    std::optional<std::pair<int, QString>> camera_address;
    QComboBox* analysis_types = nullptr;
    QDoubleSpinBox* baseline_spinbox = nullptr;
    // The loaded file, its frames, records, settings and analysis pool.
    AnalysisSession* session = nullptr;
    // Camera opening and the selection dialog's preview.
    QThreadPool* threadpool = nullptr;

    MainView* main_view = nullptr;
    // Panels, built by MainView.
    PendantDropSettingsView* pendant_settings_view = nullptr;
    Console* console = nullptr;
    GraphView* graph_view = nullptr;
    ResultsView* results_view = nullptr;
    VideoView* video_view = nullptr;
    // The frame navigation controls of the analysis view.
    VideoControlsView* video_controls() const;

    CannySliderView* canny_view = nullptr;
    // Tools > "Analyse Whole Video": its progress window, created hidden, and its presenter.
    WholeVideoProgressView* whole_video_view = nullptr;
    MainWindowPresenter* main_window_presenter = nullptr;
    // The live camera window, created hidden.
    ViewFinderView* view_finder = nullptr;
    bool is_dark_theme = false;

    // Sets the icons of the actions in `color` ("black" or "white").
    void configureQActions(const QString& color);
    // Sets the icons of every view this window owns in `color`, in the order the theme
    // switch redraws them. A view with icons of its own joins here with one line.
    void setViewIcons(const QString& color);

public Q_SLOTS:
    // Commands; each forwards to the main presenter.
    void loadData();
    void saveAnalysis();
    void setDefaultSaveDirectory();
    void analyse();
    void clearFits();
    void resetROI();
    void resetView();
    void showEdges(bool checked);
    void openCannySliders();
    void selectCamera();
    void openCamera();
    void loadSolvent();
    void changeAnalysisType(int index);
    void changeTitle(const QString& file_name = QString());
    void cameraConnectionNotification();
    void updateStatusBar(const QString& message, bool is_error = true);
    void toggleTheme(bool checked);
    void showAbout();
    void checkForUpdates();
    void calibrate();
    void loadCalibration();

Q_SIGNALS:
    void update_file_in_title_signal(const QString& file_name);

protected:
    // The close sequence of the main presenter; closing this window ends the application.
    void closeEvent(QCloseEvent* event) override;

private:
    // The release of a camera left to be released later (CameraLinks).
    std::shared_ptr<std::shared_future<void>> camera_released = std::make_shared<std::shared_future<void>>();

    void initUI();
    void configureToolBar();
    void makeConnections();
    // The settings the session copies for each measurement, from the widgets that hold them.
    void connectSessionSettings();
    void followSession();
    CameraLinks cameraLinks();

    // Start-up: the camera selection dialog, then the boot of the chosen camera.
    void selectCameraAtStartup();
    void bootCamera(SplashProgress* progress_bar);
};
