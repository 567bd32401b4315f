// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>

class QAction;
class QThreadPool;
class QWidget;

// What the camera windows (selection dialog, view finder, capture preferences) use of the
// main window, handed to them when they are built: the window they are shown over, the
// pool of camera work, the chosen camera, the camera action, and the main presenter's
// reporting and loading.
struct CameraLinks {
    QWidget* main_window = nullptr;
    // Camera frame loop, camera opening, recording and the selection dialog's preview.
    QThreadPool* threadpool = nullptr;
    // The chosen camera: (OpenCV device index, name); empty when none is chosen.
    std::optional<std::pair<int, QString>>* camera_address = nullptr;
    QAction* start_camera_action = nullptr;
    // A console line ("" or "b", "g", "r"), and a status bar message.
    std::function<void(const QString& message, const QString& colour)> console;
    std::function<void(const QString& message, bool is_error)> status;
    // "Program Error Occurred", with the error being handled written out.
    std::function<void()> print_error;
    // The file a capture has written becomes the one "Analyse Data" loads.
    std::function<void(const QString& path)> set_file_to_analyse;
    // "Analyse Data": loads that file in the main window.
    std::function<void()> analyse_file;
    std::function<bool()> dark_theme;
    // The selection dialog has closed (not at start-up): report the camera chosen.
    std::function<void()> camera_chosen;
    // Ready once a camera left to be released later (the selection dialog's last preview,
    // a live camera whose read did not return in time) has let go of its device: whatever
    // opens a camera next waits for it on its own worker, so that the device is free.
    std::shared_ptr<std::shared_future<void>> camera_released;
};
