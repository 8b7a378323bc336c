// Connecting by a text asks for the device with DISCOVERY as the link sends its commands: up to
// CommandRetryCount + 1 times, AnswerTimeout apart, under one request id, so that a lost request
// costs a try and a late answer to an earlier try still counts. Forcing an IP configuration
// (FORCEIP, no link yet) tries as a new link's commands do: 3 times, 500 ms apart. The device is a scripted one on
// 127.0.0.1:3956 (this test's own namespace) that leaves the discovery requests the row chooses
// unanswered and serves the connection's commands from its register memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "ScriptedGvcpDevice.h"
#include "WaitFor.h"
#include "gev/Gvcp.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/genicam/KyGenParameterArray.h"

using ky::gev::Packet;
using Reply = ScriptedGvcpDevice::Reply;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kAnswerTimeoutMs = 300;
constexpr int64_t kRetries = 9;  // ten tries: 3 s, ample for a loaded machine's late answers

bool Is(ky::gev::Command code, const Packet &command)
{
    ky::gev::CommandHeader header;
    return ky::gev::ParseCommandHeader(command.data(), command.size(), header) == ky::gev::CodecError::Ok &&
           header.command == code;
}

bool IsDiscovery(const Packet &command) { return Is(ky::gev::Command::DISCOVERY_CMD, command); }

uint16_t RequestId(const Packet &command)
{
    ky::gev::CommandHeader header;
    (void)ky::gev::ParseCommandHeader(command.data(), command.size(), header);
    return header.requestId;
}

struct Case
{
    const char *name;
    const char *text;  // what Connect is given
    int64_t retries;
    // Which discovery request (counted from 0) is answered, and after how long; none: unanswered.
    std::function<std::vector<Reply>(size_t request, const Packet &answer)> answers;
    uint32_t expected;        // result code
    const char *description;  // of a failure
};

const Case kCases[] = {
    {"address_first_two_requests_lost", "127.0.0.1", kRetries,
     [](size_t request, const Packet &answer) {
         return request < 2 ? std::vector<Reply>{} : std::vector<Reply>{{answer, 0ms}};
     },
     KY_OK, ""},
    // The configuration tool connects by the MAC address (its unique ID): broadcast discovery.
    {"mac_first_two_requests_lost", ScriptedGvcpDevice::kDiscoveryMac, kRetries,
     [](size_t request, const Packet &answer) {
         return request < 2 ? std::vector<Reply>{} : std::vector<Reply>{{answer, 0ms}};
     },
     KY_OK, ""},
    // The answer comes after the second try went out; later tries are lost.
    {"address_late_answer_to_the_first_try", "127.0.0.1", kRetries,
     [](size_t request, const Packet &answer) {
         return request == 0 ? std::vector<Reply>{{answer, std::chrono::milliseconds(2 * kAnswerTimeoutMs)}}
                             : std::vector<Reply>{};
     },
     KY_OK, ""},
    // Two tries, not the link's default three: the connect follows the link's settings.
    {"address_silent_device_gives_up_after_the_links_tries", "127.0.0.1", 1,
     [](size_t, const Packet &) { return std::vector<Reply>{}; }, KY_NOT_FOUND,
     "No GigE Vision device answers at 127.0.0.1."},
};

void PrintTo(const Case &row, std::ostream *out) { *out << row.name; }

class ConnectRetry : public ::testing::TestWithParam<Case>
{
};

TEST_P(ConnectRetry, AsksAsTheLinkSendsCommands)
{
    const Case &row = GetParam();
    ScriptedGvcpDevice device(0x1000, ky::gev::GVCP_PORT);
    ASSERT_NE(device.Port(), 0) << "port 3956 of 127.0.0.1 is taken";
    std::atomic<size_t> discoveries{0};
    device.SetScript([&](size_t, const Packet &command, const Packet &answer) {
        if (!IsDiscovery(command))
            return std::vector<Reply>{{answer, 0ms}};
        return row.answers(discoveries++, answer);
    });

    KyDeviceGEV client;
    KyGenParameterArray &link = *client.GetCommunicationParameters();
    ASSERT_TRUE(link.SetIntegerValue("AnswerTimeout", kAnswerTimeoutMs).IsOK());
    ASSERT_TRUE(link.SetIntegerValue("CommandRetryCount", row.retries).IsOK());
    const KyResult result = client.Connect(KyString(row.text));
    EXPECT_EQ(result.GetCode(), row.expected) << result.GetDescription().GetAscii();
    if (row.expected == KY_OK) {
        EXPECT_TRUE(client.IsConnected());
        EXPECT_TRUE(client.Disconnect().IsOK());
        return;
    }
    EXPECT_EQ(result.GetDescription().str(), row.description);
    // Every try reached the device (nothing is sent after the connect failed), and no more.
    const size_t tries = static_cast<size_t>(row.retries) + 1;
    EXPECT_TRUE(WaitFor([&] { return discoveries >= tries; }));
    EXPECT_EQ(discoveries, tries);
}

INSTANTIATE_TEST_SUITE_P(Rows, ConnectRetry, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

struct ForceCase
{
    const char *name;
    size_t lost;  // FORCEIP requests left unanswered before the device acknowledges (3: all)
    uint32_t expected;
};

const ForceCase kForceCases[] = {
    {"first_request_lost", 1, KY_OK},
    {"first_two_requests_lost", 2, KY_OK},
    {"silent_device_gives_up_after_three_tries", 3, KY_TIMEOUT},
};

void PrintTo(const ForceCase &row, std::ostream *out) { *out << row.name; }

class ForceIpRetry : public ::testing::TestWithParam<ForceCase>
{
};

TEST_P(ForceIpRetry, TriesAsANewLinksCommands)
{
    const ForceCase &row = GetParam();
    ScriptedGvcpDevice device(0x1000, ky::gev::GVCP_PORT);
    ASSERT_NE(device.Port(), 0) << "port 3956 of 127.0.0.1 is taken";
    std::mutex mutex;
    std::vector<uint16_t> ids;  // of the FORCEIP requests that reached the device
    device.SetScript([&](size_t, const Packet &command, const Packet &answer) {
        if (!Is(ky::gev::Command::FORCEIP_CMD, command))
            return std::vector<Reply>{};
        std::lock_guard<std::mutex> lock(mutex);
        ids.push_back(RequestId(command));
        return ids.size() <= row.lost ? std::vector<Reply>{} : std::vector<Reply>{{answer, 0ms}};
    });

    const KyResult result = KyDeviceGEV::SetIPConfiguration(ScriptedGvcpDevice::kDiscoveryMac, "127.0.0.1");
    EXPECT_EQ(result.GetCode(), row.expected) << result.GetDescription().GetAscii();
    std::lock_guard<std::mutex> lock(mutex);
    // One request each try, all under one id, and none after the acknowledge.
    ASSERT_EQ(ids.size(), std::min<size_t>(row.lost + 1, 3));
    for (uint16_t id : ids)
        EXPECT_EQ(id, ids.front());
}

INSTANTIATE_TEST_SUITE_P(Rows, ForceIpRetry, ::testing::ValuesIn(kForceCases),
                         [](const ::testing::TestParamInfo<ForceCase> &info) { return info.param.name; });

}  // namespace
