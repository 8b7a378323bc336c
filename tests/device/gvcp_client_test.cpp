// The control link against a scripted device: retries, acknowledge matching, pending
// acknowledges, status mapping, memory access split into aligned blocks, and calls ended at once
// when the link is lost or being closed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GvcpClient.h"
#include "GvcpPortListener.h"
#include "ScriptedGvcpDevice.h"
#include "TestDeadline.h"
#include "WaitFor.h"
#include "gev/TcpPacketSocket.h"
#include "gev/Gvcp.h"
#include "ky/ByteOrder.h"

using ky::device::GvcpClient;
using ky::gev::Packet;
using Reply = ScriptedGvcpDevice::Reply;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kRegister = ky::gev::CCP_OFFSET;

uint16_t RequestId(const Packet &command) { return ky::base::LoadBig16(&command[6]); }

Packet WithAckId(Packet ack, uint16_t id)
{
    ky::base::StoreBig16(&ack[6], id);
    return ack;
}

Packet PendingAck(uint16_t id, uint16_t milliseconds)
{
    ky::gev::PendingAck pending;
    pending.header.ackId = id;
    pending.timeToCompletionMs = milliseconds;
    Packet out;
    ky::gev::Build(pending, out);
    return out;
}

class GvcpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device.Poke(kRegister, {0x12, 0x34, 0x56, 0x78});
        GvcpClient::Settings settings;
        settings.answerTimeout = 200ms;
        settings.attempts = 3;
        settings.port = device.Port();
        ASSERT_TRUE(client.Open(kLoopback, settings).IsOK());
    }
    // Where a case counts on the first answer coming in time, the client waits as long as only a
    // hang takes: a loaded machine may hold the scripted device's thread past 200 ms, and a retry
    // would then be the client's right.
    void AnswersInTime()
    {
        GvcpClient::Settings settings = client.GetSettings();
        settings.answerTimeout = 10s;
        client.SetSettings(settings);
    }
    // One attempt, and a pending command ends 2 s after it was sent. The attempt waits as long,
    // so that a device's first PENDING_ACK, late on a loaded machine, still counts.
    void UseCeiling()
    {
        GvcpClient::Settings settings = client.GetSettings();
        settings.attempts = 1;
        settings.answerTimeout = 2000ms;
        settings.pendingCeiling = 2000ms;
        client.SetSettings(settings);
    }

    ScriptedGvcpDevice device;
    GvcpClient client;
};

struct ReadCase
{
    const char *name;
    ScriptedGvcpDevice::Script script;
    uint32_t code;
    const char *description;  // expected exactly, empty: not checked
    size_t commandsSent;
    // Where the count depends on when the client's thread runs, the fewest it may send (0: exactly
    // commandsSent).
    size_t fewestSent = 0;
};

class ReadRegisterCases : public GvcpClientTest, public ::testing::WithParamInterface<ReadCase>
{
};

const char *const kTimeoutText =
    "No answer from the device at 127.0.0.1 to READREG_CMD at 0x00000A00 (3 attempts).";

const ReadCase kReadCases[] = {
    {"prompt_answer", nullptr, KY_OK, "", 1},
    {"first_answer_lost_retry_answered",
     [](size_t n, const Packet &, const Packet &answer) {
         return n == 0 ? std::vector<Reply>{} : std::vector<Reply>{{answer, 0ms}};
     },
     KY_OK, "", 2},
    // The answer to the first attempt, which the device sends to that attempt's sender only once
    // the retry has come, is taken while the retry waits: the retry repeats the request id, so the
    // answer is its own. A client that takes only the answer to its latest attempt (a new request
    // id or socket per attempt, late answers dropped) gets none, as the retries go unanswered.
    // When the answer reaches the client late (a loaded machine), the third attempt may take it.
    {"late_answer_accepted_during_retry",
     [first = std::make_shared<Packet>()](size_t n, const Packet &, const Packet &answer) {
         if (n == 0)
             *first = answer;
         return n == 1 ? std::vector<Reply>{{*first, 0ms, 0}} : std::vector<Reply>{};
     },
     KY_OK, "", 3, 2},
    {"wrong_id_ignored",
     [](size_t, const Packet &command, const Packet &answer) {
         return std::vector<Reply>{{WithAckId(answer, uint16_t(RequestId(command) + 1)), 0ms}, {answer, 0ms}};
     },
     KY_OK, "", 1},
    {"duplicate_answer_harmless",
     [](size_t, const Packet &, const Packet &answer) {
         return std::vector<Reply>{{answer, 0ms}, {answer, 0ms}};
     },
     KY_OK, "", 1},
    {"short_answer_ignored",
     [](size_t, const Packet &, const Packet &answer) {
         return std::vector<Reply>{{Packet(answer.begin(), answer.begin() + 6), 0ms}};
     },
     KY_TIMEOUT, kTimeoutText, 3},
    {"answer_with_wrong_size_ignored",
     [](size_t, const Packet &command, const Packet &) {
         ky::gev::ReadRegAck ack;
         ack.header.ackId = RequestId(command);
         ack.values = {1, 2};
         Packet out;
         ky::gev::Build(ack, out);
         return std::vector<Reply>{{out, 0ms}};
     },
     KY_TIMEOUT, kTimeoutText, 3},
    {"answer_of_another_command_ignored",
     [](size_t, const Packet &command, const Packet &) {
         ky::gev::WriteRegAck ack;
         ack.header.ackId = RequestId(command);
         ack.index = 1;
         Packet out;
         ky::gev::Build(ack, out);
         return std::vector<Reply>{{out, 0ms}};
     },
     KY_TIMEOUT, kTimeoutText, 3},
    {"error_status_mapped",
     [](size_t, const Packet &command, const Packet &) {
         return std::vector<Reply>{
             {ScriptedGvcpDevice::ErrorAck(ky::gev::Command::READREG_ACK, RequestId(command),
                                           ky::gev::Status::ACCESS_DENIED),
              0ms}};
     },
     KY_STATE_ERROR,
     "READREG_CMD at 0x00000A00: the device refuses access without control privilege (status ACCESS_DENIED, "
     "0x8006).",
     1},
    {"pending_ack_extends_deadline",
     [](size_t, const Packet &command, const Packet &answer) {
         return std::vector<Reply>{{PendingAck(RequestId(command), 500), 0ms}, {answer, 250ms}};
     },
     KY_OK, "", 1},
    // A device that says the command is pending only when it is repeated (the first send goes
    // unanswered), and finishes after more sends than the attempts: each send it answered is
    // waited out within the ceiling, however many. A late answer may cost a send or two more.
    {"pending_ack_to_each_repeat_outlasts_the_attempts",
     [](size_t n, const Packet &command, const Packet &answer) {
         if (n == 0)
             return std::vector<Reply>{};
         if (n < 5)
             return std::vector<Reply>{{PendingAck(RequestId(command), 200), 0ms}};
         return std::vector<Reply>{{answer, 0ms}};
     },
     KY_OK, "", 8, 6},
};

TEST_P(ReadRegisterCases, Outcome)
{
    const ReadCase &c = GetParam();
    device.SetScript(c.script);
    if (c.code != KY_TIMEOUT && c.commandsSent == 1)
        AnswersInTime();
    uint32_t value = 0xFFFFFFFF;
    const KyResult result = client.ReadRegister(kRegister, value);
    EXPECT_EQ(result.GetCode(), c.code) << result.GetDescription().GetAscii();
    if (c.description[0]) {
        EXPECT_STREQ(result.GetDescription().GetAscii(), c.description);
    }
    EXPECT_EQ(value, c.code == KY_OK ? 0x12345678u : 0u);
    // The scripted device may still be working through a retry that was answered by a late reply.
    for (int i = 0; i < 100 && device.Received().size() < c.commandsSent; ++i)
        std::this_thread::sleep_for(10ms);
    const auto received = device.Received();
    if (c.fewestSent == 0) {
        ASSERT_EQ(received.size(), c.commandsSent);
    } else {
        ASSERT_GE(received.size(), c.fewestSent);
        ASSERT_LE(received.size(), c.commandsSent);
    }
    for (const Packet &command : received) {  // every attempt repeats the request id
        EXPECT_EQ(RequestId(command), RequestId(received.front()));
    }
}

INSTANTIATE_TEST_SUITE_P(Script, ReadRegisterCases, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase> &info) { return info.param.name; });

// A device that answers BUSY did not take the command: the client sends it again, each time
// under a new request id, until the command's time-out (attempts x answer timeout) runs out.
struct BusyCase
{
    const char *name;
    size_t busyAnswers;  // answers BUSY to this many commands, then answers from memory
    uint32_t code;
};

void PrintTo(const BusyCase &c, std::ostream *out) { *out << c.name; }

const BusyCase kBusyCases[] = {
    {"busy_once", 1, KY_OK},
    {"busy_five_times", 5, KY_OK},
    {"busy_for_good", SIZE_MAX, KY_BUSY},
};

class BusyCases : public GvcpClientTest, public ::testing::WithParamInterface<BusyCase>
{
};

TEST_P(BusyCases, BusyAnswersAreSentAgainUnderNewIdsWithinTheTimeOut)
{
    const BusyCase &c = GetParam();
    device.SetScript([&c](size_t n, const Packet &command, const Packet &answer) {
        if (n >= c.busyAnswers)
            return std::vector<Reply>{{answer, 0ms}};
        return std::vector<Reply>{{ScriptedGvcpDevice::ErrorAck(ky::gev::Command::READREG_ACK,
                                                                RequestId(command), ky::gev::Status::BUSY),
                                   0ms}};
    });
    uint32_t value = 0xFFFFFFFF;
    std::future<KyResult> read =
        std::async(std::launch::async, [&] { return client.ReadRegister(kRegister, value); });
    // Only a hang comes near this bound: the time-out is 600 ms.
    ASSERT_EQ(read.wait_for(30s), std::future_status::ready) << "the command never ends";
    const KyResult result = read.get();
    EXPECT_EQ(result.GetCode(), c.code) << result.GetDescription().GetAscii();
    EXPECT_EQ(value, c.code == KY_OK ? 0x12345678u : 0u);
    const auto received = device.Received();
    if (c.code == KY_OK) {
        EXPECT_EQ(received.size(), c.busyAnswers + 1);
    } else {
        EXPECT_STREQ(result.GetDescription().GetAscii(),
                     "READREG_CMD at 0x00000A00: the device is busy (status BUSY, 0x8007).");
        EXPECT_GT(received.size(), 3u) << "sent again more often than an unanswered command";
    }
    for (size_t i = 1; i < received.size(); ++i)
        EXPECT_NE(RequestId(received[i]), RequestId(received[i - 1])) << "command " << i;
    EXPECT_EQ(client.GetStatistics().busyAnswers, std::min(c.busyAnswers, received.size()));
}

INSTANTIATE_TEST_SUITE_P(Script, BusyCases, ::testing::ValuesIn(kBusyCases),
                         [](const ::testing::TestParamInfo<BusyCase> &info) { return info.param.name; });

TEST_F(GvcpClientTest, ReadRegisterSendsExactBytesWithNonZeroIncreasingIds)
{
    AnswersInTime();
    uint32_t value = 0;
    ASSERT_TRUE(client.ReadRegister(kRegister, value).IsOK());
    ASSERT_TRUE(client.ReadRegister(kRegister, value).IsOK());
    const auto received = device.Received();
    ASSERT_EQ(received.size(), 2u);
    const uint16_t id = RequestId(received[0]);
    EXPECT_NE(id, 0);
    EXPECT_EQ(received[0], (Packet{0x42, 0x01, 0x00, 0x80, 0x00, 0x04, uint8_t(id >> 8), uint8_t(id), 0x00,
                                   0x00, 0x0A, 0x00}));
    EXPECT_EQ(RequestId(received[1]), uint16_t(id + 1));
}

TEST_F(GvcpClientTest, StaleDuplicateOfEarlierAnswerDoesNotSatisfyNextCommand)
{
    // The device answers every command twice; the second copy arrives while the next command
    // waits and must not be taken for its answer.
    device.SetScript([](size_t, const Packet &, const Packet &answer) {
        return std::vector<Reply>{{answer, 0ms}, {answer, 30ms}};
    });
    uint32_t value = 0;
    ASSERT_TRUE(client.ReadRegister(kRegister, value).IsOK());
    ASSERT_TRUE(client.WriteRegister(kRegister, 0xCAFEF00D).IsOK());
    ASSERT_TRUE(client.ReadRegister(kRegister, value).IsOK());
    EXPECT_EQ(value, 0xCAFEF00Du);
}

TEST_F(GvcpClientTest, UnalignedReadCoversAlignedWordsAndReturnsRequestedBytes)
{
    device.Poke(0x100, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    uint8_t bytes[5] = {};
    ASSERT_TRUE(client.ReadMemory(0x102, bytes, sizeof bytes).IsOK());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{2, 3, 4, 5, 6}));
    const auto received = device.Received();
    ASSERT_EQ(received.size(), 1u);
    ky::gev::ReadMemCmd command;
    ASSERT_EQ(ky::gev::Parse(received[0].data(), received[0].size(), command), ky::gev::CodecError::Ok);
    EXPECT_EQ(command.address, 0x100u);
    EXPECT_EQ(command.count, 8u);
}

TEST_F(GvcpClientTest, LongReadIsSplitIntoBlocksOfAtMost536Bytes)
{
    std::vector<uint8_t> pattern(1000);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(i * 7);
    device.Poke(0x200, pattern);
    std::vector<uint8_t> bytes(pattern.size());
    ASSERT_TRUE(client.ReadMemory(0x200, bytes.data(), bytes.size()).IsOK());
    EXPECT_EQ(bytes, pattern);
    EXPECT_EQ(device.Received().size(), 2u);  // 536 + 464
}

TEST_F(GvcpClientTest, UnalignedWriteKeepsNeighbouringBytes)
{
    device.Poke(0x300, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7});
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_TRUE(client.WriteMemory(0x303, bytes, sizeof bytes).IsOK());
    EXPECT_EQ(device.Peek(0x300, 8), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 1, 2, 3, 0xA6, 0xA7}));
}

TEST_F(GvcpClientTest, FailedReadZeroesTheDestination)
{
    uint8_t bytes[8];
    std::memset(bytes, 0xEE, sizeof bytes);
    const KyResult result = client.ReadMemory(0x2000, bytes, sizeof bytes);  // beyond the device's memory
    EXPECT_EQ(result.GetCode(), KY_INVALID_PARAMETER);
    EXPECT_STREQ(result.GetDescription().GetAscii(), "READMEM_CMD at 0x00002000: the device has no register "
                                                     "at this address (status INVALID_ADDRESS, 0x8003).");
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(8, 0));
}

TEST_F(GvcpClientTest, RangesBeyondTheAddressSpaceAndUnalignedRegistersAreRefusedLocally)
{
    uint8_t byte = 0;
    EXPECT_EQ(client.ReadMemory(0xFFFFFFFF, &byte, 2).GetCode(), KY_INVALID_PARAMETER);
    uint32_t value = 0;
    EXPECT_EQ(client.ReadRegister(0x0A02, value).GetCode(), KY_INVALID_PARAMETER);
    EXPECT_TRUE(device.Received().empty());
}

TEST_F(GvcpClientTest, WriteWithoutAcknowledgeDoesNotWait)
{
    device.SetScript([](size_t, const Packet &, const Packet &) { return std::vector<Reply>{}; });
    EXPECT_TRUE(client.WriteRegister(kRegister, 7, false).IsOK());
}

// A device that answers every command with PENDING_ACK and nothing else: the command fails with a
// time-out at its ceiling, counted, instead of holding the link (and its lock) for as long as
// the device likes.
struct PendingOnlyCase
{
    const char *name;
    ScriptedGvcpDevice::Script script;
};

void PrintTo(const PendingOnlyCase &c, std::ostream *out) { *out << c.name; }

const PendingOnlyCase kPendingOnlyCases[] = {
    {"one_pending_ack_announcing_a_minute",
     [](size_t, const Packet &command, const Packet &) {
         return std::vector<Reply>{{PendingAck(RequestId(command), 60000), 0ms}};
     }},
    // Each acknowledgement announces more than the ceiling, so that a late one on a loaded machine
    // cannot end the command early as unanswered: only the ceiling may end it.
    {"pending_ack_every_20ms_for_a_minute",
     [](size_t, const Packet &command, const Packet &) {
         return std::vector<Reply>(3000, Reply{PendingAck(RequestId(command), 2500), 20ms});
     }},
};

const char *const kCeilingText = "The device at 127.0.0.1 kept READREG_CMD at 0x00000A00 pending beyond the "
                                 "longest wait of a command (2000 ms).";

class PendingOnlyCases : public GvcpClientTest, public ::testing::WithParamInterface<PendingOnlyCase>
{
};

TEST_P(PendingOnlyCases, CommandTimesOutAtTheCeiling)
{
    device.SetScript(GetParam().script);
    UseCeiling();
    uint32_t value = 0xFFFFFFFF;
    std::future<KyResult> read =
        std::async(std::launch::async, [&] { return client.ReadRegister(kRegister, value); });
    // Only a hang comes near this bound: the device would keep the command pending for minutes.
    ASSERT_EQ(read.wait_for(30s), std::future_status::ready) << "the command stays pending";
    const KyResult result = read.get();
    EXPECT_EQ(result.GetCode(), KY_TIMEOUT);
    EXPECT_STREQ(result.GetDescription().GetAscii(), kCeilingText);
    EXPECT_EQ(value, 0u);
    const GvcpClient::Statistics statistics = client.GetStatistics();
    EXPECT_GE(statistics.pendingAcks, 1u);
    EXPECT_EQ(statistics.pendingCeilings, 1u);
}

INSTANTIATE_TEST_SUITE_P(Script, PendingOnlyCases, ::testing::ValuesIn(kPendingOnlyCases),
                         [](const ::testing::TestParamInfo<PendingOnlyCase> &info) {
                             return info.param.name;
                         });

TEST_F(GvcpClientTest, ACommandWaitingBehindAPendingOneGoesOutWhenItsCeilingIsReached)
{
    device.SetScript([](size_t, const Packet &command, const Packet &) {
        return std::vector<Reply>{{PendingAck(RequestId(command), 60000), 0ms}};
    });
    UseCeiling();
    uint32_t value = 0;
    std::future<KyResult> read =
        std::async(std::launch::async, [&] { return client.ReadRegister(kRegister, value); });
    for (int i = 0; i < 1000 && device.Received().empty(); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(device.Received().size(), 1u);
    // The read holds the link; the write waits for it on another thread.
    std::future<KyResult> write =
        std::async(std::launch::async, [&] { return client.WriteRegister(kRegister, 5); });
    ASSERT_EQ(read.wait_for(30s), std::future_status::ready) << "the read stays pending";
    ASSERT_EQ(write.wait_for(30s), std::future_status::ready) << "the write is stuck behind the read";
    EXPECT_EQ(read.get().GetCode(), KY_TIMEOUT);
    const KyResult written = write.get();
    EXPECT_EQ(written.GetCode(), KY_TIMEOUT);
    EXPECT_STREQ(
        written.GetDescription().GetAscii(),
        "The device at 127.0.0.1 kept WRITEREG_CMD at 0x00000A00 pending beyond the longest wait of a "
        "command (2000 ms).");
    const auto received = device.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1][3], static_cast<uint8_t>(ky::gev::Command::WRITEREG_CMD));
    EXPECT_EQ(client.GetStatistics().pendingCeilings, 2u);
}

// A device over TCP (the kit's TCP transport) that takes the connection and answers nothing.
class SilentTcpDevice
{
public:
    bool Listening() const { return mListener.Listening(); }
    // After the client connected.
    bool Accept()
    {
        const int fd = mListener.Accept();
        if (fd < 0)
            return false;
        mSocket.Adopt(fd);
        return true;
    }
    // The commands received so far (the test's thread alone reads them).
    std::vector<Packet> Received()
    {
        (void)mSocket.Pump();
        const uint8_t *data = nullptr;
        size_t length = 0;
        while (mSocket.Next(data, length))
            mReceived.emplace_back(data, data + length);
        return mReceived;
    }

private:
    GvcpPortListener mListener;
    ky::gev::TcpPacketSocket mSocket;
    std::vector<Packet> mReceived;
};

// Once the link's calls are ended (it is known lost, or a Close began), every other thread's call
// ends at once with the cause: the one in flight wakes from its wait for an answer that never
// comes, the ones waiting for the link and later ones send nothing. The thread that ended them
// still sends; a thread that finds the link lost while another closes it leaves it to the closer,
// and the first cause stays. Closed and opened again, the link serves every thread.
struct EndCase
{
    const char *name;
    bool tcp;
    // Ends the link's calls with the cause, on the test's thread (and others).
    std::function<void(GvcpClient &client, const KyResult &cause)> end;
};

void PrintTo(const EndCase &c, std::ostream *out) { *out << c.name; }

const KyResult kCause(KY_NOT_CONNECTED, "the link went away");

void Lost(GvcpClient &client, const KyResult &cause) { client.EndCalls(cause); }
void Closing(GvcpClient &client, const KyResult &cause) { client.EndOtherCalls(cause); }
// A Close began on this thread; then another thread (a heartbeat) finds the link lost: its own
// calls end with the first cause, and send nothing.
void LostWhileClosing(GvcpClient &client, const KyResult &cause)
{
    client.EndOtherCalls(cause);
    std::async(std::launch::async, [&client] {
        client.EndCalls(KyResult(KY_NOT_CONNECTED, "lost later"));
        uint32_t value = 0;
        const KyResult refused = client.ReadRegister(kRegister, value);
        EXPECT_EQ(refused.GetCode(), KY_NOT_CONNECTED);
        EXPECT_STREQ(refused.GetDescription().GetAscii(), "the link went away");
    }).get();
}

const EndCase kEndCases[] = {
    {"udp_lost", false, Lost},
    {"udp_closing", false, Closing},
    {"udp_lost_while_closing", false, LostWhileClosing},
    {"tcp_lost", true, Lost},
    {"tcp_closing", true, Closing},
};

class EndCases : public GvcpClientTest, public ::testing::WithParamInterface<EndCase>
{
protected:
    std::vector<Packet> Received() { return GetParam().tcp ? tcpDevice.Received() : device.Received(); }
    // Silent devices.
    GvcpClient::Settings Silent(std::chrono::milliseconds answerTimeout)
    {
        device.SetScript([](size_t, const Packet &, const Packet &) { return std::vector<Reply>{}; });
        GvcpClient::Settings settings = client.GetSettings();
        settings.answerTimeout = answerTimeout;
        settings.attempts = 1;
        if (GetParam().tcp) {
            settings.tcp = true;
            settings.port = ky::gev::GVCP_PORT;
        }
        return settings;
    }
    std::future<KyResult> Read(uint32_t address)
    {
        return std::async(std::launch::async, [this, address] {
            uint32_t value = 0;
            return client.ReadRegister(address, value);
        });
    }

    SilentTcpDevice tcpDevice;
};

TEST_P(EndCases, CallsEndAtOnceInFlightWaitingAndNew)
{
    // Only a hang reaches this bound; a command waits twice as long for its answer, so only its
    // end can make it return in time.
    const std::chrono::milliseconds hang(TestDeadlineMs(20000));
    const GvcpClient::Settings settings = Silent(2 * hang);
    if (GetParam().tcp) {
        ASSERT_TRUE(tcpDevice.Listening());
        client.Close();
        ASSERT_TRUE(client.Open(kLoopback, settings).IsOK());
        ASSERT_TRUE(tcpDevice.Accept());
    } else {
        client.SetSettings(settings);
    }
    std::vector<std::future<KyResult>> calls;
    calls.push_back(Read(kRegister));
    ASSERT_TRUE(WaitFor([&] { return Received().size() == 1; })) << "the first read never went out";
    calls.push_back(Read(kRegister));  // waiting for the link, or about to
    calls.push_back(std::async(std::launch::async, [this] { return client.WriteRegister(kRegister, 1); }));

    GetParam().end(client, kCause);
    for (std::future<KyResult> &call : calls) {
        ASSERT_EQ(call.wait_for(hang), std::future_status::ready)
            << "a call waits for an answer of the gone device";
        const KyResult result = call.get();
        EXPECT_EQ(result.GetCode(), KY_NOT_CONNECTED);
        EXPECT_STREQ(result.GetDescription().GetAscii(), "the link went away");
    }
    EXPECT_EQ(Read(kRegister).get().GetCode(), KY_NOT_CONNECTED);

    // The thread that ended the calls still sends: its command is the second the device got.
    GvcpClient::Settings brief = settings;
    brief.answerTimeout = 20ms;
    client.SetSettings(brief);
    constexpr uint32_t kOther = ky::gev::HEARTBEAT_TIMEOUT_OFFSET;
    uint32_t value = 0;
    EXPECT_EQ(client.ReadRegister(kOther, value).GetCode(), KY_TIMEOUT);
    ASSERT_TRUE(WaitFor([&] { return Received().size() >= 2; })) << "the ending thread's read never went out";
    ky::gev::ReadRegCmd second;
    ASSERT_EQ(ky::gev::Parse(Received()[1].data(), Received()[1].size(), second), ky::gev::CodecError::Ok)
        << "an ended call was sent";
    EXPECT_EQ(second.addresses, std::vector<uint32_t>{kOther});

    client.Close();
    ASSERT_TRUE(client.Open(kLoopback, brief).IsOK());
    EXPECT_EQ(Read(kRegister).get().GetCode(), KY_TIMEOUT) << "calls are still ended after Close and Open";
}

INSTANTIATE_TEST_SUITE_P(Link, EndCases, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase> &info) { return info.param.name; });

}  // namespace
