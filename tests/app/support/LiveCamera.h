// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The live camera in the application's tests and benchmarks: the simulated cameras as
// the only cameras (the machine's own stay out), optionally with a log of every frame
// they deliver and with cameras of the test's own after them, the address of the first,
// and what the view finder's camera session has delivered.

#include "CameraFinderUtility.h"
#include "CameraSession.h"
#include "SimulatedBackend.h"
#include "presenters/ViewFinderPresenter.h"

#include "../../support/ScriptedCamera.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// For its life, the videos `files` (separated by ':') are the only cameras, their frames
// written to `log` when one is given, followed by `more` cameras.
class SimulatedCameras {
public:
    explicit SimulatedCameras(const QString& files = QString(), std::shared_ptr<camera_test::CaptureLog> log = nullptr,
                              std::vector<std::shared_ptr<const nembra::CameraBackend>> more = {})
    {
        set(files);
        std::shared_ptr<const nembra::CameraBackend> simulated = std::make_shared<nembra::SimulatedBackend>();
        if (log)
            simulated = std::make_shared<camera_test::LoggingBackend>(simulated, log);
        more.insert(more.begin(), simulated);
        nembra::CameraFinderUtility::setBackends(std::move(more));
    }
    ~SimulatedCameras()
    {
        nembra::CameraFinderUtility::setBackends({});
        qunsetenv(nembra::SimulatedBackend::VARIABLE);
    }
    SimulatedCameras(const SimulatedCameras&) = delete;
    SimulatedCameras& operator=(const SimulatedCameras&) = delete;

    static void set(const QString& files) { qputenv(nembra::SimulatedBackend::VARIABLE, QFile::encodeName(files)); }
};

// The main window's camera_address of the first simulated camera.
inline std::pair<int, QString> simulatedCamera()
{
    return {nembra::SimulatedBackend::ADDRESS_BASE, QStringLiteral("Simulated camera")};
}

// Frames the view finder's camera has delivered since its session started (0: none or
// no session).
inline std::uint64_t framesDelivered(const ViewFinderPresenter* finder)
{
    return finder->session ? finder->session->newest().number : 0;
}
