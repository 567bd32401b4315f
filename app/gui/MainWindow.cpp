// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MainWindow.h"

#include "presenters/MainWindowPresenter.h"
#include "presenters/VideoViewPresenter.h"
#include "presenters/WholeVideoPresenter.h"
#include "session/AnalysisSession.h"
#include "util/Defaults.h"
#include "util/HelperFunctions.h"
#include "util/Icons.h"
#include "views/CameraConnectionView.h"
#include "views/CameraLinks.h"
#include "views/CannySliderView.h"
#include "views/GraphView.h"
#include "views/MainView.h"
#include "views/PendantDropSettingsView.h"
#include "views/ResultsView.h"
#include "views/VideoControlsView.h"
#include "views/VideoView.h"
#include "views/ViewFinderView.h"
#include "views/WholeVideoProgressView.h"
#include "widgets/ROIBox.h"
#include "widgets/SplashProgress.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QIcon>
#include <QLabel>
#include <QSplashScreen>
#include <QThreadPool>

#include <algorithm>

// Builds the window and wires session, panels, presenter and camera together, leaving nearly all
// behaviour to the presenter. The order of construction matters: the form supplies the actions
// that later steps use, the presenter must exist before followSession and cameraLinks copy its
// pointer, and the theme needs the view finder. User commands run from an action through a slot
// here to the presenter, while settings go from their widgets to the session and results return by
// signals. The destructor stops the background work before the objects it uses are destroyed.
MainWindow::MainWindow(QSplashScreen* splash, SplashProgress* progress_bar, QWidget* parent)
    : QMainWindow(parent)
{
    // 1. The measuring session (with the analysis pool) and the camera's pool.
    session = new AnalysisSession(this);
    threadpool = new QThreadPool(this);
    // The camera's work waits rather than computes, and each task holds its thread for
    // as long as it runs: a camera open and the selection dialog's preview may run at
    // once, whatever the number of processors. (The live camera and a recording run on
    // threads of their own.)
    threadpool->setMaxThreadCount(std::max(4, threadpool->maxThreadCount()));

    // 2. The panels.
    main_view = new MainView(session, this);
    // These are shortcuts to panels that MainView built. followSession and the theme switch use
    // them, so they are filled before either runs.
    pendant_settings_view = main_view->pendant_settings_view;
    console = main_view->console;
    graph_view = main_view->graph_view;
    results_view = main_view->results_view;
    video_view = main_view->video_view;

    // 3. Menus, actions, tool bar and status bar from the form.
    setupUi(this);

    // 4. Dialogs, presenter and view finder.
    canny_view = new CannySliderView(bin_thresholding_action, session);
    // Takes an action of the form, so it can only be built after setupUi. It is given no parent
    // widget, and the destructor deletes it by hand.
    whole_video_view = new WholeVideoProgressView(session, this);
    main_window_presenter = new MainWindowPresenter(this);
    followSession();
    view_finder = new ViewFinderView(cameraLinks());

    // 5. Saved settings, then 6. the theme (before the theme action is connected,
    // so checking the action here does not apply the theme twice).
    is_dark_theme = false;
    main_window_presenter->readWindowConfig();
    loadCalibration();
    toggleTheme(is_dark_theme);
    toggle_dark_mode_action->setChecked(is_dark_theme);

    // 7.-9. The camera: choose one, then boot it with the splash bar as progress.
    if (splash)
        splash->show();
    // Blocks until the dialog is closed. The boot that follows depends on the choice it leaves in
    // camera_address.
    selectCameraAtStartup();
    bootCamera(progress_bar);

    // 10.
    initUI();
}

// Children of the window are destroyed by the base classes after this body has run, so the session
// and the thread pools are still alive during these steps.
MainWindow::~MainWindow()
{
    // Both abandon calls come before the waits, because waitForDone is called without a time limit
    // and blocks until the pool's tasks have ended.
    session->abandonPlayThrough();
    whole_video_view->whole_video_presenter->abandonAnalysis();
    // The camera's workers end with the view finder; the pools can then drain.
    delete view_finder;
    // Waiting here keeps tasks from outliving the window and the members they may reach through
    // pointers, such as camera_address.
    session->analysisPool()->waitForDone();
    threadpool->waitForDone();
    delete canny_view;
}

// Gives null while video_view is not set, so callers test the result as setViewIcons does.
VideoControlsView* MainWindow::video_controls() const
{
    return video_view ? video_view->video_controls : nullptr;
}

// Last step of the constructor. The tool bar comes first because makeConnections and
// connectSessionSettings use the combo box and spin box it creates; called earlier, they would
// work on null pointers.
void MainWindow::initUI()
{
    setCentralWidget(main_view);
    setWindowTitle(QStringLiteral("Nembra Contact Angle v" NEMBRA_VERSION));
    setWindowIcon(QIcon(QStringLiteral(":/nembra-icon")));
    configureToolBar();
    makeConnections();
    loadSolvent();
    // Runs after loadSolvent, so the session's first settings are the values the spin boxes hold
    // once the solvents are loaded.
    connectSessionSettings();
    // The welcome picture, loaded as any file is (its name is not shown in the title).
    main_window_presenter->vidfile = resourcePath("resources/image/ana-screen.png");
    main_window_presenter->loadFile();
    graph_view->refreshTheme(is_dark_theme);
    main_window_presenter->showWindow();
    cameraConnectionNotification();
}

void MainWindow::configureToolBar()
{
    auto* typeLabel = new QLabel(QStringLiteral(" Analysis Type: "), this);
    analysis_types = new QComboBox(this);
    analysis_types->setObjectName(QStringLiteral("analysis_types"));
    analysis_types->addItems(ANALYSIS_TYPES);
    analysis_types->setCurrentIndex(0);
    // Each insertWidget call places its widget directly before analyse_action, so inserting the
    // label first gives the order label, combo box, action.
    toolbar->insertWidget(analyse_action, typeLabel);
    toolbar->insertWidget(analyse_action, analysis_types);

    auto* rotationLabel = new QLabel(QStringLiteral(" Baseline Rotation (\u00B0): "), this);
    baseline_spinbox = new QDoubleSpinBox(this);
    baseline_spinbox->setObjectName(QStringLiteral("baseline_spinbox"));
    // Limits the angle to half a turn either way. The arrows move it by 0.1, but two decimals are
    // kept, so 12.34 can be typed, and one step up from it gives 12.44.
    baseline_spinbox->setRange(-180.0, 180.0);
    baseline_spinbox->setSingleStep(0.1);
    baseline_spinbox->setDecimals(2);
    baseline_spinbox->setFrame(true);
    baseline_spinbox->setMaximumWidth(50);
    baseline_spinbox->setValue(0.0);
    // addWidget appends, so the rotation label and its box end up after the actions already in the
    // tool bar.
    toolbar->addWidget(rotationLabel);
    toolbar->addWidget(baseline_spinbox);
}

// Most commands use triggered, which follows a user's action and not a setChecked call from code.
// The theme uses toggled, which reports each change of state whatever its cause. The widgets and
// views named here must all exist by now.
void MainWindow::makeConnections()
{
    connect(load_action, &QAction::triggered, this, &MainWindow::loadData);
    connect(save_action, &QAction::triggered, this, &MainWindow::saveAnalysis);
    connect(default_save_directory_action, &QAction::triggered, this, &MainWindow::setDefaultSaveDirectory);
    // Quitting closes the window instead of ending the application directly, so it passes through
    // closeEvent and the presenter's close sequence.
    connect(quit_action, &QAction::triggered, this, &QWidget::close);
    connect(calibration_action, &QAction::triggered, this, &MainWindow::calibrate);
    connect(canny_sliders_action, &QAction::triggered, this, &MainWindow::openCannySliders);
    connect(analyse_whole_video_action, &QAction::triggered, whole_video_view,
            &WholeVideoProgressView::analyseWholeVideo);
    connect(select_camera_action, &QAction::triggered, this, &MainWindow::selectCamera);
    connect(start_camera_action, &QAction::triggered, this, &MainWindow::openCamera);
    connect(toggle_dark_mode_action, &QAction::toggled, this, &MainWindow::toggleTheme);
    connect(about_action, &QAction::triggered, this, &MainWindow::showAbout);
    connect(check_for_updates_action, &QAction::triggered, this, &MainWindow::checkForUpdates);
    // On a click Qt emits toggled before triggered, so the setAnalysing call connected in
    // followSession has already run when analyse is called. When the session itself changes the
    // switch, setChecked emits no triggered and analyse is not called.
    connect(analyse_action, &QAction::triggered, this, &MainWindow::analyse);
    connect(reset_zoom_action, &QAction::triggered, this, &MainWindow::resetView);
    connect(reset_roi_action, &QAction::triggered, this, &MainWindow::resetROI);
    connect(clear_data_action, &QAction::triggered, this, &MainWindow::clearFits);
    connect(show_edges_action, &QAction::triggered, this, &MainWindow::showEdges);
    connect(baseline_up_action, &QAction::triggered, video_view->roi, &ROIBox::shrink);
    connect(baseline_down_action, &QAction::triggered, video_view->roi, &ROIBox::grow);
    // With Qt's automatic connection type, an emission from another thread is queued and
    // changeTitle still runs on the window's thread.
    connect(this, &MainWindow::update_file_in_title_signal, this, &MainWindow::changeTitle);
    // activated reports only choices made by the user, even when the same entry is picked again.
    // Setting the index from code, as configureToolBar does, does not call the slot.
    connect(analysis_types, &QComboBox::activated, this, &MainWindow::changeAnalysisType);
}

// Keeps the session's copy of the settings in step with the widgets. Each lambda serves twice: as
// the slot for later changes and, called directly at the end, to hand over the starting value.
void MainWindow::connectSessionSettings()
{
    // The lambdas outlive this function, so they capture this pointer by value; capturing the
    // local by reference would leave it dangling.
    PendantDropSettingsView* pendant = pendant_settings_view;
    // The session takes both densities in one call, so a change of either box sends the pair:
    // moving only the drop density from 1.00 to 0.90 also sends the unchanged air density.
    const auto densities = [this, pendant] {
        session->setDensities(pendant->drop_density_spinbox->value(), pendant->air_density_spinbox->value());
    };
    const auto scale = [this, pendant] { session->setMmPerPixel(pendant->mm_per_pixel_spinbox->value()); };
    const auto method = [this] {
        session->setMethod(refine_action->isChecked() ? nembra::MeasurementMethod::Refined
                                                      : nembra::MeasurementMethod::Standard);
    };
    connect(baseline_spinbox, &QDoubleSpinBox::valueChanged, session, &AnalysisSession::setRotation);
    connect(pendant->drop_density_spinbox, &QDoubleSpinBox::valueChanged, this, densities);
    connect(pendant->air_density_spinbox, &QDoubleSpinBox::valueChanged, this, densities);
    connect(pendant->mm_per_pixel_spinbox, &QDoubleSpinBox::valueChanged, this, scale);
    connect(refine_action, &QAction::toggled, this, method);
    // The signals fire only on a change, so without these calls the session would not receive
    // values already in the widgets until the user edited them.
    densities();
    scale();
    method();
    session->setRotation(baseline_spinbox->value());
}

// Runs early in the constructor, so messages the session emits while settings, calibration and
// camera are set up already reach the presenter. It needs the presenter, the panels and
// whole_video_view, but not the tool bar's widgets.
void MainWindow::followSession()
{
    MainWindowPresenter* presenter = main_window_presenter;
    connect(session, &AnalysisSession::consoleMessage, presenter, &MainWindowPresenter::updateConsole);
    connect(session, &AnalysisSession::statusMessage, presenter,
            [presenter](const QString& message, bool is_error) { presenter->updateStatusBar(message, is_error); });
    // "Analyse" and the session's switch are one: each follows the other.
    connect(analyse_action, &QAction::toggled, session, &AnalysisSession::setAnalysing);
    // The two connections do not loop, because setChecked emits toggled only on a change. If a
    // click switches the action on and the session answers with analysingChanged(true), the action
    // is already checked and the exchange ends there.
    connect(session, &AnalysisSession::analysingChanged, analyse_action, &QAction::setChecked);
    connect(session, &AnalysisSession::runActiveChanged, this, [this](bool active) {
        // What would change the records, start another analysis or load another file
        // while a run fills the records.
        for (QAction* action :
             {load_action, analyse_action, clear_data_action, calibration_action, analyse_whole_video_action})
            action->setEnabled(!active);
        // The combo box is created later, in configureToolBar, so it is still null if a run is
        // reported before that.
        if (analysis_types)
            analysis_types->setEnabled(!active);
    });
    VideoViewPresenter* view_presenter = video_view->video_view_presenter;
    connect(view_presenter, &VideoViewPresenter::contactAngleTexts, results_view,
            &ResultsView::updateContactAngleResults);
    connect(view_presenter, &VideoViewPresenter::pendantDropTexts, results_view, &ResultsView::updatePendantDropResults);
    connect(whole_video_view->whole_video_presenter, &WholeVideoPresenter::showResultsOf, view_presenter,
            &VideoViewPresenter::showStoredResults);
}

CameraLinks MainWindow::cameraLinks()
{
    MainWindowPresenter* presenter = main_window_presenter;
    CameraLinks links;
    links.main_window = this;
    links.threadpool = threadpool;
    links.camera_address = &camera_address;
    links.start_camera_action = start_camera_action;
    links.console = [presenter](const QString& message, const QString& colour) {
        presenter->updateConsole(message, colour);
    };
    links.status = [presenter](const QString& message, bool is_error) { presenter->updateStatusBar(message, is_error); };
    links.print_error = [presenter] { presenter->printError(); };
    links.set_file_to_analyse = [presenter](const QString& path) { presenter->vidfile = path; };
    // What the camera has just written is loaded alone, never as a sequence of its
    // numbered photos.
    links.analyse_file = [presenter] {
        if (!presenter->vidfile.isEmpty())
            presenter->loadFile(MainWindowPresenter::Siblings::Ignored);
    };
    links.dark_theme = [this] { return is_dark_theme; };
    links.camera_chosen = [this] { cameraConnectionNotification(); };
    links.camera_released = camera_released;
    return links;
}

// Looks up one icon per row of the table and draws it in the given colour. The actions come from
// the form, so setupUi must have run; an action that needs a themed icon gets a row here.
void MainWindow::configureQActions(const QString& color)
{
    const QColor colour(color);
    const struct {
        QAction* action;
        const char* set;
        const char* name;
    } icons[] = {
        {load_action, "mdi", "file-import"},
        {save_action, "mdi", "content-save"},
        {quit_action, "mdi", "window-close"},
        {calibration_action, "fa", "balance-scale"},
        {canny_sliders_action, "fa", "sliders"},
        {select_camera_action, "fa", "refresh"},
        {toggle_dark_mode_action, "mdi", "theme-light-dark"},
        {start_camera_action, "el", "camera"},
        {analyse_action, "el", "graph"},
        {reset_zoom_action, "mdi", "magnify-scan"},
        {reset_roi_action, "mdi", "aspect-ratio"},
        {clear_data_action, "mdi", "database-remove"},
        {show_edges_action, "mdi", "rounded-corner"},
        {bin_thresholding_action, "mdi", "contrast-circle"},
        {baseline_up_action, "fa", "arrow-up"},
        {baseline_down_action, "fa", "arrow-down"},
    };
    for (const auto& entry : icons)
        entry.action->setIcon(Icons::icon(QLatin1String(entry.set), QLatin1String(entry.name), colour));
}

// Uses view_finder without a null test, so it must not be called before the constructor has built
// it.
void MainWindow::setViewIcons(const QString& color)
{
    view_finder->setIcons(color);
    pendant_settings_view->setIcons(color);
    if (VideoControlsView* controls = video_controls())
        controls->configureButtons(color);
}

// These slots rely on main_window_presenter without a check. The constructor calls toggleTheme and
// loadCalibration itself, which works because the presenter is built before them.
void MainWindow::loadData() { main_window_presenter->loadData(); }
void MainWindow::saveAnalysis() { main_window_presenter->saveAnalysis(); }
void MainWindow::setDefaultSaveDirectory() { main_window_presenter->setDefaultSaveDirectory(); }
void MainWindow::analyse() { main_window_presenter->analyse(); }
void MainWindow::clearFits() { main_window_presenter->clearFits(); }
void MainWindow::resetROI() { main_window_presenter->resetROI(); }
void MainWindow::resetView() { main_window_presenter->resetView(); }
void MainWindow::showEdges(bool checked) { main_window_presenter->showCanny(checked); }
void MainWindow::openCannySliders() { main_window_presenter->openCannyDialogue(); }
void MainWindow::selectCamera() { main_window_presenter->selectCamera(); }
void MainWindow::openCamera() { main_window_presenter->openCamera(); }
void MainWindow::loadSolvent() { main_window_presenter->loadSolvents(); }
void MainWindow::changeAnalysisType(int index) { main_window_presenter->changeAnalysisType(index); }
void MainWindow::changeTitle(const QString& file_name) { main_window_presenter->changeTitle(file_name); }
void MainWindow::cameraConnectionNotification() { main_window_presenter->cameraConnectionNotification(); }
void MainWindow::updateStatusBar(const QString& message, bool is_error)
{
    main_window_presenter->updateStatusBar(message, is_error, false);
}
void MainWindow::toggleTheme(bool checked) { main_window_presenter->toggleTheme(checked); }
void MainWindow::showAbout() { main_window_presenter->showAbout(); }
void MainWindow::checkForUpdates() { main_window_presenter->checkForUpdates(false); }
void MainWindow::calibrate() { main_window_presenter->calibrate(); }
void MainWindow::loadCalibration() { main_window_presenter->loadCalibration(); }
// The base class handler is not called, so whether the window closes depends on the presenter
// accepting or ignoring the event.
void MainWindow::closeEvent(QCloseEvent* event) { main_window_presenter->closeEvent(event); }

// Runs modally; closing it without a choice leaves `camera_address` empty.
void MainWindow::selectCameraAtStartup() { CameraConnectionView dialog(cameraLinks(), true); }

// Opens the chosen camera on this thread, advancing the splash bar.
void MainWindow::bootCamera(SplashProgress* progress_bar) { view_finder->bootCamera(progress_bar); }
