// The soft device's GVCP server answering raw packets over loopback.
#include "GvcpTestClient.h"
#include "SoftDeviceFixture.h"
#include "ky/device/KyGevConstants.h"
#include "ky/ByteOrder.h"

using namespace ky::gev;

namespace {

// This wraps a brace list of bytes into a Packet so that raw datagrams and expected acknowledges
// can be written inline.
Packet Bytes(std::initializer_list<uint8_t> bytes) { return Packet(bytes); }

}  // namespace

// The serial number is set before the discovery is sent, so the acknowledge must carry it. The
// whole payload is then compared with one built by BuildDiscoveryPayload from the expected
// identity on loopback.
TEST_F(SoftDeviceTest, DiscoveryAckCarriesTheIdentity)
{
    GvcpTestClient client;
    ASSERT_TRUE(device.GetInfo()->SetSerialNumber("SN-42").IsOK());
    // Bytes 6 and 7 of the command hold its request id, and the acknowledge header below must echo
    // them.
    Packet ack = client.Transact(Bytes({0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x12, 0x34}));
    ASSERT_EQ(ack.size(), GVCP_HEADER_SIZE + DISCOVERY_ACK_PAYLOAD_SIZE);
    EXPECT_EQ(Packet(ack.begin(), ack.begin() + 8), Bytes({0x00, 0x00, 0x00, 0x03, 0x00, 0xF8, 0x12, 0x34}));
    DiscoveryInfo expected;
    expected.specMajor = 2;
    expected.deviceMode = DEVICE_MODE_BIG_ENDIAN_MASK | DEVICE_MODE_CHARSET_UTF8;
    expected.ipConfigOptions = IP_CONFIG_PERSISTENT_MASK | IP_CONFIG_DHCP_MASK | IP_CONFIG_LLA_MASK;
    expected.ipConfigCurrent = IP_CONFIG_DHCP_MASK | IP_CONFIG_LLA_MASK;
    expected.currentIp = 0x7F000001;
    expected.currentSubnetMask = 0xFF000000;
    expected.manufacturerName = "Kitcam";
    expected.modelName = "SoftCam";
    expected.deviceVersion = "1.0";
    expected.manufacturerInfo = "Software GigE Vision device";
    expected.serialNumber = "SN-42";
    uint8_t payload[DISCOVERY_ACK_PAYLOAD_SIZE];
    BuildDiscoveryPayload(expected, payload);
    EXPECT_EQ(Packet(ack.begin() + 8, ack.end()), Packet(payload, payload + sizeof(payload)));
    // Only this single discovery should have been counted.
    EXPECT_EQ(device.GetStatistics()->GetDiscoveriesReceived(), 1u);
}

// The acknowledge is compared byte for byte, including the echo of request id 7 in its header.
TEST_F(SoftDeviceTest, ReadRegExactAck)
{
    GvcpTestClient client;
    Packet ack = client.Transact(Bytes({0x42, 0x01, 0x00, 0x80, 0x00, 0x08, 0x00, 0x07,  //
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x38}));
    EXPECT_EQ(ack, Bytes({0x00, 0x00, 0x00, 0x81, 0x00, 0x08, 0x00, 0x07,  //
                          0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0B, 0xB8}));
}

// Control is taken first so that each refusal below comes from the register's access mode or
// address, not from missing privilege.
TEST_F(SoftDeviceTest, StatusCodesForRefusedAccesses)
{
    GvcpTestClient client;
    // Each command gets a distinct request id (1 to 9) so that none is taken for a retry of an
    // earlier one.
    ASSERT_EQ(client.WriteReg(CCP_OFFSET, CCP_CONTROL_MASK, 1), Status::SUCCESS);
    const struct
    {
        const char *name;
        Packet ack;
        Status expected;
    } cases[] = {
        {"write to read-only bootstrap register", client.Transact(WriteRegCmd{{}, {{VERSION_OFFSET, 1}}}, 2),
         Status::WRITE_PROTECT},
        {"write to read-only custom register", client.Transact(WriteRegCmd{{}, {{TEST_READ_ONLY, 1}}}, 3),
         Status::WRITE_PROTECT},
        {"read of write-only register", client.Transact(ReadRegCmd{{}, {TEST_WRITE_ONLY}}, 4),
         Status::ACCESS_DENIED},
        {"read of unknown address", client.Transact(ReadRegCmd{{}, {0x20000}}, 5), Status::INVALID_ADDRESS},
        {"write to unknown address", client.Transact(WriteRegCmd{{}, {{0x20000, 1}}}, 6),
         Status::INVALID_ADDRESS},
        {"readmem running past a register", client.Transact(ReadMemCmd{{}, TEST_ARRAY + 60, 8}, 7),
         Status::INVALID_ADDRESS},
        {"write refused by a sink", client.Transact(WriteRegCmd{{}, {{TEST_GUARDED, 101}}}, 8),
         Status::INVALID_PARAMETER},
        {"action command", client.Transact(ActionCmd{}, 9), Status::NOT_IMPLEMENTED},
    };
    // Status names are compared instead of raw values so that a failure message shows readable
    // names along with the case name.
    for (const auto &c : cases) {
        EXPECT_STREQ(StatusName(GvcpTestClient::StatusOf(c.ack)), StatusName(c.expected)) << c.name;
    }
    // The read returns 0 because the refused write of 101 never replaced the register's starting
    // value.
    EXPECT_EQ(client.ReadReg(TEST_GUARDED, 10), 0u) << "a refused write leaves the former value";
    EXPECT_EQ(client.WriteReg(TEST_GUARDED, 100, 11), Status::SUCCESS);
    EXPECT_EQ(client.ReadReg(TEST_GUARDED, 12), 100u);
}

// Every packet is sent raw. Answered cases wait up to 1000 ms and dropped ones 200 ms, so each
// dropped case costs the full 200 ms before it passes.
TEST_F(SoftDeviceTest, MalformedPacketsAreAnsweredOrDroppedAndServingGoesOn)
{
    GvcpTestClient client;
    const struct
    {
        const char *name;
        Packet packet;
        bool answered;
        Status expected;
    } cases[] = {
        {"empty", {}, false, Status::SUCCESS},
        {"truncated header", Bytes({0x42, 0x01, 0x00, 0x80, 0x00}), false, Status::SUCCESS},
        {"bad key", Bytes({0x43, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x01, 0, 0, 0, 0}), false,
         Status::SUCCESS},
        {"length beyond datagram", Bytes({0x42, 0x01, 0x00, 0x80, 0x00, 0x08, 0x00, 0x02, 0, 0, 0, 0}), true,
         Status::INVALID_PARAMETER},
        {"length short of datagram", Bytes({0x42, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x03, 0, 0, 0, 0}),
         true, Status::INVALID_PARAMETER},
        {"unknown command", Bytes({0x42, 0x01, 0x77, 0x77, 0x00, 0x00, 0x00, 0x04}), true,
         Status::NOT_IMPLEMENTED},
        {"readmem huge count",
         Bytes({0x42, 0x01, 0x00, 0x84, 0x00, 0x08, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0xFF, 0xFC}), true,
         Status::INVALID_PARAMETER},
        {"readmem unaligned", Bytes({0x42, 0x01, 0x00, 0x84, 0x00, 0x08, 0x00, 0x06, 0, 0, 0, 2, 0, 0, 0, 4}),
         true, Status::BAD_ALIGNMENT},
        {"readreg unaligned", Bytes({0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x07, 0, 0, 0, 1}), true,
         Status::BAD_ALIGNMENT},
        {"readreg no address", Bytes({0x42, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x08}), true,
         Status::INVALID_PARAMETER},
        {"writereg half pair", Bytes({0x42, 0x01, 0x00, 0x82, 0x00, 0x04, 0x00, 0x09, 0, 0, 0x0A, 0}), true,
         Status::INVALID_PARAMETER},
        {"writemem odd size", Bytes({0x42, 0x01, 0x00, 0x86, 0x00, 0x06, 0x00, 0x0A, 0, 1, 0, 0, 1, 2}), true,
         Status::BAD_ALIGNMENT},
        {"readreg 136 addresses",
         [] {
             // The payload holds 136 zero addresses, which is 4 * 136 = 544 bytes. That matches
             // the length in the header, so only the address count can cause the refusal.
             Packet p = Bytes({0x42, 0x01, 0x00, 0x80, 0x02, 0x20, 0x00, 0x0B});
             p.resize(8 + 4 * 136, 0);
             return p;
         }(),
         true, Status::INVALID_PARAMETER},
        {"no ack wanted", Bytes({0x42, 0x00, 0x77, 0x77, 0x00, 0x00, 0x00, 0x0C}), false, Status::SUCCESS},
    };
    for (const auto &c : cases) {
        client.SendTo(c.packet, "127.0.0.1");
        // An empty answer after the wait means the packet was dropped.
        Packet answer = client.Receive(c.answered ? 1000 : 200);
        EXPECT_EQ(!answer.empty(), c.answered) << c.name;
        // Even malformed commands that get an answer must echo the request id in bytes 6 and 7.
        if (c.answered && !answer.empty()) {
            EXPECT_STREQ(StatusName(GvcpTestClient::StatusOf(answer)), StatusName(c.expected)) << c.name;
            EXPECT_EQ(ky::base::LoadBig16(&answer[6]), ky::base::LoadBig16(&c.packet[6]))
                << c.name << ": ack id";
        }
    }
    // After all the bad input, an ordinary read must still succeed, showing the server kept
    // serving. The status starts at ERROR so that only the call can set SUCCESS.
    Status status = Status::ERROR;
    EXPECT_EQ(client.ReadReg(VERSION_OFFSET, 0x100, &status), 0x00020000u);
    EXPECT_EQ(status, Status::SUCCESS);
}

// Before anyone holds control, a write from any peer is already denied.
TEST_F(SoftDeviceTest, ControlPrivilegeRefusesASecondController)
{
    GvcpTestClient first, second;
    EXPECT_EQ(second.WriteReg(TEST_VALUE, 1, 1), Status::ACCESS_DENIED) << "writes need control";
    EXPECT_EQ(first.WriteReg(CCP_OFFSET, CCP_CONTROL_MASK, 1), Status::SUCCESS);
    // The connect event may arrive after the acknowledge, so it is waited for instead of checked
    // at once.
    EXPECT_TRUE(WaitFor([&] { return sink.connects == 1; }));
    EXPECT_EQ(sink.lastAccess, KyAccessControl);
    EXPECT_EQ(second.WriteReg(CCP_OFFSET, CCP_CONTROL_MASK, 2), Status::ACCESS_DENIED);
    EXPECT_EQ(second.WriteReg(TEST_VALUE, 5, 3), Status::ACCESS_DENIED);
    Status status = Status::ERROR;
    // Plain control access still lets other peers read.
    EXPECT_EQ(second.ReadReg(CCP_OFFSET, 4, &status), CCP_CONTROL_MASK) << "control access lets others read";
    EXPECT_EQ(first.WriteReg(TEST_VALUE, 5, 2), Status::SUCCESS);
    // Rewriting CCP with the exclusive bit moves the controller to exclusive access within the
    // same session.
    EXPECT_EQ(first.WriteReg(CCP_OFFSET, CCP_EXCLUSIVE_MASK, 3), Status::SUCCESS);
    second.ReadReg(TEST_VALUE, 5, &status);
    EXPECT_EQ(status, Status::ACCESS_DENIED) << "exclusive access keeps others from reading";
    // Writing 0 to CCP releases control, and the disconnect event follows.
    EXPECT_EQ(first.WriteReg(CCP_OFFSET, 0, 4), Status::SUCCESS);
    EXPECT_TRUE(WaitFor([&] { return sink.disconnects == 1; }));
    EXPECT_EQ(second.WriteReg(CCP_OFFSET, CCP_CONTROL_MASK, 6), Status::SUCCESS)
        << "released control is free";
    // The sessions counted are first's session, then second's, and only first's was closed.
    EXPECT_EQ(device.GetStatistics()->GetSessionsOpened(), 2u);
    EXPECT_EQ(device.GetStatistics()->GetSessionsClosed(), 1u);
}

// After setting the timeout, the controller sends nothing more, so its heartbeat lapses. The
// observer, which never takes control, then reads CCP as 0.
TEST_F(SoftDeviceTest, HeartbeatExpiryReleasesControl)
{
    GvcpTestClient controller, observer;
    ASSERT_EQ(controller.WriteReg(CCP_OFFSET, CCP_CONTROL_MASK, 1), Status::SUCCESS);
    ASSERT_EQ(controller.WriteReg(HEARTBEAT_TIMEOUT_OFFSET, 100, 2), Status::SUCCESS);
    EXPECT_EQ(controller.ReadReg(HEARTBEAT_TIMEOUT_OFFSET, 3), 500u) << "short timeouts are rounded up";
    EXPECT_TRUE(WaitFor([&] { return sink.disconnects == 1; }));
    EXPECT_EQ(observer.ReadReg(CCP_OFFSET, 1), 0u);
    EXPECT_EQ(device.GetStatistics()->GetHeartbeatFailedCount(), 1u);
    // The former controller's session is gone, so its writes are denied like any stranger's.
    EXPECT_EQ(controller.WriteReg(TEST_VALUE, 1, 4), Status::ACCESS_DENIED);
}

// While another peer's slow command runs, the controller's command waits and runs next, and a
// repeat of it meanwhile is told that it is pending; other peers are still told BUSY.
TEST_F(SoftDeviceTest, TheControllersCommandWaitsForAnotherPeersInsteadOfBusy)
{
    // The stranger occupies the device with a slow read. A second stranger is refused at once,
    // while the controller's command waits its turn.
    GvcpTestClient controller, stranger, other;
    ASSERT_EQ(controller.WriteReg(CCP_OFFSET, CCP_CONTROL_MASK, 1), Status::SUCCESS);
    ReadRegCmd slowCommand{{}, {TEST_SLOW_READ}};
    slowCommand.header.requestId = 9;
    Packet slowPacket;
    // The packet is built with a fixed id and sent raw so the test does not block on the slow
    // answer.
    Build(slowCommand, slowPacket);
    stranger.SendTo(slowPacket, "127.0.0.1");
    // The test waits until the slow PreRead has started, so the device is certainly busy before
    // the next packets go out.
    ASSERT_TRUE(WaitFor([&] { return slowRead.reads == 1; }));
    Status status = Status::SUCCESS;
    other.ReadReg(TEST_VALUE, 1, &status);
    EXPECT_EQ(status, Status::BUSY) << "another stranger waits for nobody";

    ReadRegCmd read{{}, {TEST_VALUE}};
    read.header.requestId = 2;
    Packet packet;
    Build(read, packet);
    controller.SendTo(packet, "127.0.0.1");
    // An identical packet sent again counts as a retry of the waiting command. It draws a pending
    // acknowledge, not a second execution.
    controller.SendTo(packet, "127.0.0.1");  // a retry while it waits
    Packet pending = controller.Receive(TestDeadlineMs(2000));
    PendingAck parsedPending;
    ASSERT_EQ(Parse(pending.data(), pending.size(), parsedPending), CodecError::Ok);
    EXPECT_EQ(parsedPending.header.ackId, 2);
    // The real answer comes only after the stranger's slow read finishes.
    Packet answer = controller.Receive(TestDeadlineMs(5000));
    ReadRegAck parsed;
    ASSERT_EQ(Parse(answer.data(), answer.size(), parsed), CodecError::Ok);
    EXPECT_EQ(parsed.header.status, Status::SUCCESS);
    EXPECT_EQ(parsed.header.ackId, 2);
    EXPECT_EQ(GvcpTestClient::StatusOf(stranger.Receive(TestDeadlineMs(5000))), Status::SUCCESS)
        << "the stranger's read";
    // The slow read ran exactly once, even though the device queued the controller's command
    // behind it.
    EXPECT_EQ(slowRead.reads, 1);
}

// A controller gone silent loses control after its heartbeat timeout even while another peer
// keeps the device busy with commands of its own.
TEST_F(SoftDeviceTest, ASilentControllerExpiresWhileAnotherPeerKeepsTheDeviceBusy)
{
    GvcpTestClient controller, stranger;
    ASSERT_EQ(controller.WriteReg(CCP_OFFSET, CCP_CONTROL_MASK, 1), Status::SUCCESS);
    // A 500 ms timeout is shorter than one slow read of 800 ms, so the controller must expire in
    // the middle of the stranger's stream of commands.
    ASSERT_EQ(controller.WriteReg(HEARTBEAT_TIMEOUT_OFFSET, 500, 2), Status::SUCCESS);
    // Slow reads back to back: the device is busy nearly all the time. Bounded: a device that
    // never expires the controller fails the test after these.
    for (uint16_t id = 1; id <= 12 && sink.disconnects == 0; ++id) {
        Status status = Status::ERROR;
        stranger.ReadReg(TEST_SLOW_READ, id, &status);
        EXPECT_EQ(status, Status::SUCCESS);
    }
    EXPECT_EQ(sink.disconnects, 1);
    EXPECT_EQ(device.GetStatistics()->GetHeartbeatFailedCount(), 1u);
}

TEST_F(SoftDeviceTest, RegisterSinksRunForEveryGvcpAccess)
{
    GvcpTestClient client;
    // Both TestValue and TestArray use the counting sink, so one WRITEREG and one WRITEMEM give
    // two writes, and one READREG and one READMEM give two reads.
    ASSERT_EQ(client.WriteReg(CCP_OFFSET, CCP_CONTROL_MASK, 1), Status::SUCCESS);
    EXPECT_EQ(client.WriteReg(TEST_VALUE, 0xCAFE, 2), Status::SUCCESS);
    EXPECT_EQ(client.ReadReg(TEST_VALUE, 3), 0xCAFEu);
    EXPECT_EQ(GvcpTestClient::StatusOf(client.Transact(WriteMemCmd{{}, TEST_ARRAY, {'a', 'b', 'c', 0}}, 4)),
              Status::SUCCESS);
    Packet ack = client.Transact(ReadMemCmd{{}, TEST_ARRAY, 4}, 5);
    ReadMemAck readMem;
    ASSERT_EQ(Parse(ack.data(), ack.size(), readMem), CodecError::Ok);
    EXPECT_EQ(readMem.data, Packet({'a', 'b', 'c', 0}));
    EXPECT_EQ(counting.preWrites, 2);
    EXPECT_EQ(counting.postWrites, 2);
    EXPECT_EQ(counting.preReads, 2);
    EXPECT_EQ(counting.postReads, 2);
    // The program's own accesses run them too, and may write what a controller may not.
    IKyRegister *readOnly = device.GetRegisterMap()->GetRegisterByAddress(TEST_READ_ONLY);
    ASSERT_NE(readOnly, nullptr);
    // The program writes through IKyRegister directly, which bypasses the read-only mode that GVCP
    // enforces.
    EXPECT_TRUE(readOnly->Write(uint32_t(7)).IsOK());
    // TestReadOnly has no sink, so this read leaves the counters as they were.
    EXPECT_EQ(client.ReadReg(TEST_READ_ONLY, 6), 7u);
    KyString text;
    EXPECT_TRUE(device.GetRegisterMap()->GetRegisterByAddress(TEST_ARRAY)->ReadString(text).IsOK());
    EXPECT_EQ(text, "abc");
    // The third read is the program's ReadString on TestArray. The statistics below count only
    // GVCP commands: two WRITEREGs (CCP and TestValue) and two READREGs.
    EXPECT_EQ(counting.preReads, 3);
    EXPECT_EQ(device.GetStatistics()->GetWriteMemsReceived(), 1u);
    EXPECT_EQ(device.GetStatistics()->GetReadMemsReceived(), 1u);
    EXPECT_EQ(device.GetStatistics()->GetWriteRegsReceived(), 2u);
    EXPECT_EQ(device.GetStatistics()->GetReadRegsReceived(), 2u);
}

// READMEM and WRITEMEM over ranges that cover several registers or part of one: the whole range is
// checked before any register is touched, so a refused write leaves every register as it was.
TEST_F(SoftDeviceTest, MemoryRangesAcrossRegistersAreCheckedWholeBeforeAnyAccess)
{
    GvcpTestClient client;
    ASSERT_EQ(client.WriteReg(CCP_OFFSET, CCP_CONTROL_MASK, 1), Status::SUCCESS);
    // TestValue and TestReadOnly are adjacent, at 0x10000 and 0x10004, so an 8-byte READMEM from
    // TEST_VALUE covers both.
    ASSERT_EQ(client.WriteReg(TEST_VALUE, 0x11223344, 2), Status::SUCCESS);
    IKyRegister *readOnly = device.GetRegisterMap()->GetRegisterByAddress(TEST_READ_ONLY);
    ASSERT_NE(readOnly, nullptr);
    ASSERT_TRUE(readOnly->Write(uint32_t(0x55667788)).IsOK());
    uint16_t id = 3;
    // Both helpers share the id counter, so every command gets a new request id and none is taken
    // for a retry.
    const auto readMem = [&](uint32_t address, uint16_t count, Packet *data) {
        const Packet ack = client.Transact(ReadMemCmd{{}, address, count}, id++);
        ReadMemAck parsed;
        if (Parse(ack.data(), ack.size(), parsed) == CodecError::Ok && data != nullptr)
            *data = parsed.data;
        return GvcpTestClient::StatusOf(ack);
    };
    const auto writeMem = [&](uint32_t address, Packet data) {
        return GvcpTestClient::StatusOf(client.Transact(WriteMemCmd{{}, address, std::move(data)}, id++));
    };

    Packet two;
    EXPECT_EQ(readMem(TEST_VALUE, 8, &two), Status::SUCCESS);
    EXPECT_EQ(two, Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})) << "two registers in one read";
    EXPECT_EQ(writeMem(TEST_ARRAY + 56, {1, 2, 3, 4, 5, 6, 7, 8}), Status::SUCCESS)
        << "the array's last bytes";
    Packet tail;
    EXPECT_EQ(readMem(TEST_ARRAY + 56, 8, &tail), Status::SUCCESS);
    EXPECT_EQ(tail, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));

    const struct
    {
        const char *name;
        Status status;
    } refused[] = {
        {"write running past the array into a gap", writeMem(TEST_ARRAY + 60, {9, 9, 9, 9, 9, 9, 9, 9})},
        {"write on into a read-only register", writeMem(TEST_VALUE, {9, 9, 9, 9, 9, 9, 9, 9})},
        {"read on into a write-only register", readMem(TEST_READ_ONLY, 8, nullptr)},
        {"read starting in a gap", readMem(TEST_WRITE_ONLY + 4, 8, nullptr)},
    };
    const Status expected[] = {Status::INVALID_ADDRESS, Status::WRITE_PROTECT, Status::ACCESS_DENIED,
                               Status::INVALID_ADDRESS};
    for (size_t i = 0; i < std::size(refused); ++i)
        EXPECT_STREQ(StatusName(refused[i].status), StatusName(expected[i])) << refused[i].name;
    // TestValue still holds its value even though it is writable, which shows the whole range was
    // checked before any byte was written.
    EXPECT_EQ(client.ReadReg(TEST_VALUE, id++), 0x11223344u) << "untouched by the refused write";
    EXPECT_EQ(readMem(TEST_ARRAY + 56, 8, &tail), Status::SUCCESS);
    EXPECT_EQ(tail, Bytes({1, 2, 3, 4, 5, 6, 7, 8})) << "untouched by the refused write";
}

TEST_F(SoftDeviceTest, SlowWriteGetsPendingAckAndRunsOnce)
{
    GvcpTestClient client;
    ASSERT_EQ(client.WriteReg(CCP_OFFSET, CCP_CONTROL_MASK, 1), Status::SUCCESS);
    WriteMemCmd write{{}, TEST_SLOW, {0, 0, 0, 9}};
    write.header.requestId = 77;
    Packet packet;
    Build(write, packet);
    // The retry goes out 100 ms into the 800 ms PreWrite, while the first write is still running.
    client.SendTo(packet, "127.0.0.1");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client.SendTo(packet, "127.0.0.1");  // a retry of the same request
    Packet pending = client.Receive(1000);
    PendingAck parsedPending;
    ASSERT_EQ(Parse(pending.data(), pending.size(), parsedPending), CodecError::Ok);
    EXPECT_EQ(parsedPending.header.ackId, 77);
    EXPECT_GT(parsedPending.timeToCompletionMs, 0);
    // A command with another id from the same controller is refused while the slow one runs.
    EXPECT_EQ(client.WriteReg(TEST_VALUE, 1, 78), Status::BUSY) << "one command at a time";
    Packet done = client.Receive(3000);
    EXPECT_EQ(GvcpTestClient::StatusOf(done), Status::SUCCESS);
    EXPECT_EQ(done[3], 0x87);
    // The stored acknowledge is replayed, so slow.writes stays at 1. The two retries counted are
    // this one and the one at 100 ms.
    client.SendTo(packet, "127.0.0.1");  // a late retry: the stored acknowledge, not a second write
    EXPECT_EQ(client.Receive(1000), done);
    EXPECT_EQ(slow.writes, 1);
    EXPECT_EQ(device.GetStatistics()->GetRetriesReceived(), 2u);
    // The same id with other content is a new command, not a retry.
    EXPECT_EQ(client.WriteReg(TEST_VALUE, 1, 77), Status::SUCCESS);
    EXPECT_EQ(client.WriteReg(TEST_VALUE, 2, 77), Status::SUCCESS);
    EXPECT_EQ(client.ReadReg(TEST_VALUE, 77), 2u);
    // Only the retry during the slow write produced a pending acknowledge.
    EXPECT_EQ(device.GetStatistics()->GetPendingAcksIssued(), 1u);
}

TEST_F(SoftDeviceTest, PendingAckComesUnaskedWhenEnabled)
{
    GvcpTestClient client;
    ASSERT_EQ(client.WriteReg(CCP_OFFSET, CCP_CONTROL_MASK, 1), Status::SUCCESS);
    // With this bit set in the GVCP configuration, the device sends a pending acknowledge on its
    // own, without waiting for a retry.
    ASSERT_EQ(client.WriteReg(GVCP_CONFIG_OFFSET, GVCP_CONFIG_PENDING_ACK_ENABLE_MASK, 2), Status::SUCCESS);
    WriteRegCmd write{{}, {{TEST_SLOW, 5}}};
    write.header.requestId = 3;
    Packet packet;
    Build(write, packet);
    client.SendTo(packet, "127.0.0.1");
    Packet first = client.Receive(2000);
    EXPECT_EQ(first, Bytes({0x00, 0x00, 0x00, 0x89, 0x00, 0x04, 0x00, 0x03, 0x00, 0x00, 0x01, 0xF4}));
    Packet answer;
    // Packets whose byte 3 matches the first pending acknowledge are skipped until a different one
    // arrives, with at most ten receives.
    for (int i = 0; i < 10; ++i) {  // further pending acks may come before the answer
        answer = client.Receive(2000);
        if (answer.size() > 3 && answer[3] != 0x89) {
            break;
        }
    }
    EXPECT_EQ(answer, Bytes({0x00, 0x00, 0x00, 0x83, 0x00, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(slow.writes, 1);
    EXPECT_GE(device.GetStatistics()->GetPendingAcksIssued(), 1u);
}

TEST_F(SoftDeviceTest, ReleasingControlClearsTheMessageDestination)
{
    GvcpTestClient client;
    ASSERT_EQ(client.WriteReg(CCP_OFFSET, CCP_CONTROL_MASK, 1), Status::SUCCESS);
    // Setting the destination address to loopback and the port to this client's port opens the
    // messaging channel.
    ASSERT_EQ(client.WriteReg(MCDA_OFFSET, 0x7F000001, 2), Status::SUCCESS);
    ASSERT_EQ(client.WriteReg(MCP_OFFSET, client.Port(), 3), Status::SUCCESS);
    EXPECT_TRUE(device.GetMessagingChannel()->IsOpened());
    // Releasing control closes the channel and clears both the port and the address registers.
    ASSERT_EQ(client.WriteReg(CCP_OFFSET, 0, 4), Status::SUCCESS);
    EXPECT_FALSE(device.GetMessagingChannel()->IsOpened());
    EXPECT_EQ(client.ReadReg(MCP_OFFSET, 5), 0u);
    EXPECT_EQ(client.ReadReg(MCDA_OFFSET, 6), 0u);
}

TEST_F(SoftDeviceTest, ForceIpChangesTheReportedConfiguration)
{
    GvcpTestClient client;
    ForceIpCmd other{{}, {0, 0, 0, 0, 0, 1}, 0x0A000005, 0xFFFFFF00, 0x0A000001};
    // Transact returns empty when no answer comes, which is what is expected for a MAC that does
    // not match.
    EXPECT_TRUE(client.Transact(other, 1).empty()) << "a FORCEIP for another MAC gets no answer";
    ForceIpCmd force{{}, {0, 0, 0, 0, 0, 0}, 0x7F000063, 0xFFFFFF00, 0x7F000001};
    Packet ack = client.Transact(force, 2);
    EXPECT_EQ(ack, Bytes({0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02}));
    EXPECT_EQ(client.ReadReg(CURRENT_IP_OFFSET, 3), 0x7F000063u);
    EXPECT_EQ(client.ReadReg(CURRENT_SUBNET_MASK_OFFSET, 4), 0xFFFFFF00u);
    DiscoveryAck discovery;
    Packet answer = client.Transact(DiscoveryCmd{}, 5);
    ASSERT_EQ(Parse(answer.data(), answer.size(), discovery), CodecError::Ok);
    EXPECT_EQ(discovery.info.currentIp, 0x7F000063u);
    EXPECT_EQ(discovery.info.currentGateway, 0x7F000001u);
    // The network-reset event may come after the acknowledge, so it is waited for.
    EXPECT_TRUE(WaitFor([&] { return sink.networkResets == 1; }));
    EXPECT_FALSE(client.Transact(ForceIpCmd{{}, {}, 0, 0, 0}, 6).empty());
    EXPECT_EQ(client.ReadReg(CURRENT_IP_OFFSET, 7), 0x7F000001u) << "all zero restarts the configuration";
    // Three FORCEIPs are counted, including the one for the other MAC that got no answer.
    EXPECT_EQ(device.GetStatistics()->GetForceIpsReceived(), 3u);
}

TEST_F(SoftDeviceTest, PersistentConfigurationSurvivesStopAndStart)
{
    {
        // The client lives in an inner scope so it closes before the device stops.
        GvcpTestClient client;
        ASSERT_EQ(client.WriteReg(CCP_OFFSET, CCP_CONTROL_MASK, 1), Status::SUCCESS);
        // The IP tool's persistent procedure: read-modify-write 0x0014, then the three addresses.
        EXPECT_EQ(GvcpTestClient::StatusOf(
                      client.Transact(WriteMemCmd{{}, CURRENT_IP_CONFIG_OFFSET, {0, 0, 0, 1}}, 2)),
                  Status::SUCCESS);
        EXPECT_EQ(client.WriteReg(PERSISTENT_IP_OFFSET, 0xC0A80A05, 3), Status::SUCCESS);
        EXPECT_EQ(client.WriteReg(PERSISTENT_SUBNET_MASK_OFFSET, 0xFFFFFF00, 4), Status::SUCCESS);
        EXPECT_EQ(client.WriteReg(PERSISTENT_GATEWAY_OFFSET, 0xC0A80A01, 5), Status::SUCCESS);
        EXPECT_EQ(GvcpTestClient::StatusOf(
                      client.Transact(WriteMemCmd{{}, USER_DEFINED_NAME_OFFSET, {'c', 'a', 'm', 0}}, 6)),
                  Status::SUCCESS);
    }
    ASSERT_TRUE(device.Stop().IsOK());
    // Stop drops the register map, so whatever is read after Start must have been kept outside it.
    EXPECT_EQ(device.GetRegisterMap(), nullptr);
    ASSERT_TRUE(device.Start("00:00:00:00:00:00").IsOK());
    GvcpTestClient client;
    EXPECT_EQ(client.ReadReg(CURRENT_IP_CONFIG_OFFSET, 1), IP_CONFIG_PERSISTENT_MASK | IP_CONFIG_LLA_MASK)
        << "link-local stays on";
    EXPECT_EQ(client.ReadReg(PERSISTENT_IP_OFFSET, 2), 0xC0A80A05u);
    EXPECT_EQ(client.ReadReg(PERSISTENT_SUBNET_MASK_OFFSET, 3), 0xFFFFFF00u);
    EXPECT_EQ(client.ReadReg(PERSISTENT_GATEWAY_OFFSET, 4), 0xC0A80A01u);
    DiscoveryAck discovery;
    Packet answer = client.Transact(DiscoveryCmd{}, 5);
    ASSERT_EQ(Parse(answer.data(), answer.size(), discovery), CodecError::Ok);
    EXPECT_EQ(discovery.info.ipConfigCurrent, IP_CONFIG_PERSISTENT_MASK | IP_CONFIG_LLA_MASK);
    EXPECT_EQ(discovery.info.userDefinedName, "cam");
    // The same sink object stays in use across both runs, so its counters add up events from
    // before and after the restart.
    EXPECT_EQ(sink.channelStarts, 2);
    EXPECT_EQ(sink.channelStops, 1);
}
