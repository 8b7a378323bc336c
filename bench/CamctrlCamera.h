// A softcam of a benchmark's own, opened through the camera control library (libbnkCamCtrl) once
// discovery finds it by its serial number. For benchmarks run inside scripts/netns-run.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SpawnedProcess.h"
#include "ky/camctrl/bnkCamCtrl.h"

namespace ky::bench {

struct CamctrlCamera
{
    std::unique_ptr<SpawnedProcess> process;
    int handle = -1;
};

// Opens the camera whose serial is `serial`, looking for it up to `rounds` times (200 ms apart);
// handle -1 when it was not found. With openMs, how long the successful ST_OpenDevice took.
inline int OpenCamctrlCamera(const std::string &serial, int rounds = 20, double *openMs = nullptr)
{
    const std::string id = "_SN_" + serial;
    int handle = -1;
    for (int round = 0; round < rounds && handle < 0; ++round) {
        unsigned int count = 0;
        if (ST_UpdateDevice() == 0 && ST_GetAvailableCameraNum(&count) == 0) {
            for (unsigned int i = 0; i < count && handle < 0; ++i) {
                char text[257] = {};
                unsigned int length = 256;
                if (ST_GetEnumDeviceID(i, text, &length) != 0 ||
                    std::string(text).find(id) == std::string::npos)
                    continue;
                const auto before = std::chrono::steady_clock::now();
                if (ST_OpenDevice(i, &handle, false) != 0)
                    handle = -1;
                else if (openMs)
                    *openMs =
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
                            .count();
            }
        }
        if (handle < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return handle;
}

// Starts softcam (at `path`) with `options` and the serial, and opens it.
inline CamctrlCamera StartCamctrlCamera(const char *path, const std::vector<std::string> &options,
                                        const std::string &serial, double *openMs = nullptr)
{
    CamctrlCamera camera;
    std::vector<std::string> argv{path, "--serial", serial};
    argv.insert(argv.end(), options.begin(), options.end());
    camera.process = std::make_unique<SpawnedProcess>(argv);
    camera.handle = OpenCamctrlCamera(serial, 20, openMs);
    return camera;
}

}  // namespace ky::bench
