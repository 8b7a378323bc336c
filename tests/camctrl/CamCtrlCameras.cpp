/*
 * Starts the test program's three soft cameras once, in a HOME folder of its own, and finds
 * cameras by serial number in the library's discovery list. Environment::SetUp makes the folder,
 * points HOME at it and spawns one softcam process serving all three cameras. It then opens the
 * system object just long enough to see that discovery lists them all, and frees it so each test
 * starts without one. IndexesOf repeats discovery and looks each serial up through Listed, and
 * IndexOf chooses between a fresh discovery and the current list.
 */
#include "CamCtrlCameras.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace camctrl_test {

std::filesystem::path &Home()
{
    // A function-local static, so every caller sees the same path object, which SetUp fills.
    static std::filesystem::path home;
    return home;
}

namespace {

// The camera's index in the list of the last discovery, or -1.
int Listed(const std::string &serial)
{
    unsigned int count = 0;
    if (ST_GetAvailableCameraNum(&count) != 0)
        return -1;
    // The list names each camera as model, "_SN_", serial; for example "CtrlCam_SN_CC0002".
    const std::string id = std::string(MODEL) + "_SN_" + serial;
    for (unsigned int i = 0; i < count; ++i) {
        // One byte more than the length passed and zeroed, so text ends in a zero even when the
        // call fills all 256.
        char text[257] = {};
        unsigned int length = 256;
        if (ST_GetEnumDeviceID(i, text, &length) == 0 && id == text)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

std::vector<int> IndexesOf(const std::vector<std::string> &serials)
{
    std::vector<int> index(serials.size(), -1);
    // Up to 20 rounds, 200 ms apart, about four seconds. A round whose discovery fails looks
    // nothing up, so on giving up the indexes of the last successful round remain.
    for (int round = 0; round < 20; ++round) {
        if (ST_UpdateDevice() == 0) {
            bool all = true;
            for (size_t i = 0; i < serials.size(); ++i) {
                index[i] = Listed(serials[i]);
                all = all && index[i] >= 0;
            }
            if (all)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return index;
}

int IndexOf(const std::string &serial, bool discover)
{
    return discover ? IndexesOf({serial})[0] : Listed(serial);
}

std::unique_ptr<SpawnedProcess> StartCamera(const std::vector<std::string> &arguments)
{
    std::vector<std::string> argv{SOFTCAM_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<SpawnedProcess>(argv);
}

void Environment::SetUp()
{
    char folder[] = "/tmp/camctrl_home_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    Home() = folder;
    ::setenv("HOME", folder, 1);

    mCameras = std::make_unique<SpawnedProcess>(std::vector<std::string>{
        SOFTCAM_PATH, "--adapter", "kyc1", "--model", MODEL,       "--serial", SERIALS[0], "--user-name",
        "first",      "--adapter", "kyc1", "--ip",    "10.10.1.3", "--model",  MODEL,      "--serial",
        SERIALS[1],   "--adapter", "kyc2", "--model", MODEL,       "--serial", SERIALS[2]});
    ASSERT_TRUE(mCameras->Started());

    // Ready when discovery sees all three.
    ASSERT_EQ(ST_InitSystem(), 0);
    bool found = true;
    for (int index : IndexesOf(SERIALS))
        found = found && index >= 0;
    ASSERT_EQ(ST_FreeSystem(), 0);
    ASSERT_TRUE(found) << "softcam's cameras were not found";
}

void Environment::TearDown()
{
    // The cameras stop first, then the folder their process was given as HOME is removed, its
    // errors ignored.
    mCameras.reset();
    std::error_code error;
    std::filesystem::remove_all(Home(), error);
}

}  // namespace camctrl_test

// Registered before main runs: gtest_main's main finds it.
const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new camctrl_test::Environment);
