// RTP from a soft camera of this process, on adapter kyc1 (10.10.1.2): images of RGB8 and H.264
// access units through KyStreamRTP, whole and exact, with the session announced by SAP while the
// channel streams and withdrawn when it stops; a stranger that sends first, or announces the
// host's address and port as its own session, does not take the stream: the camera that the
// program's controller aimed at the stream is its sender from its first packet.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "AcceptLocalSources.h"
#include "RtpStranger.h"
#include "StreamDrain.h"
#include "ky/buffer/KyBuffer.h"
#include "ky/buffer/KyImage.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyStreamRTP.h"
#include "ky/system/KySystem.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"
#include "ky/virtualdevice/KyStreamingChannelSourceTestPattern.h"
#include "rtp/SapPacket.h"

namespace {

constexpr uint32_t kWidth = 64, kHeight = 48;
constexpr uint32_t kWaitMs = 10000;  // bound of every wait; only a hang reaches it
constexpr const char *kCameraMac = "02:00:0a:0a:01:02";
constexpr const char *kCameraAddress = "10.10.1.2";
constexpr const char *kHostAddress = "10.10.1.1";
constexpr const char *kStrangerAddress = "10.10.1.3";  // another host on the camera's link
constexpr const char *kSilentAddress = "10.10.1.4";    // a host there that sends no RTP
constexpr uint16_t kPort = 20310;
constexpr const char *kGroup = "239.255.42.9";
constexpr size_t kIdrSize = 4000;  // larger than a packet: sent as FU-A fragments

using Bytes = std::vector<uint8_t>;

uint8_t Pixel(uint32_t x, uint32_t y, uint32_t c, uint32_t frame)
{
    return static_cast<uint8_t>((x * 7 + y * 3 + c * 50 + frame * 11) % 251);
}

// An access unit of frame n (below 128): SPS, PPS and an IDR slice whose bytes carry n. A NAL
// unit never ends in a zero byte (those belong to the byte stream), so n is kept in the low bits
// of a byte whose top bit is set.
Bytes AccessUnit(uint32_t n)
{
    Bytes unit;
    const std::vector<Bytes> nals = {{0x67, 0x42, 0x00, 0x1E, static_cast<uint8_t>(0x80 | (n & 0x7F))},
                                     {0x68, 0xCE, 0x38, 0x80},
                                     Bytes(kIdrSize, 0)};
    for (size_t k = 0; k < nals.size(); ++k) {
        unit.insert(unit.end(), {0, 0, 0, 1});
        const size_t at = unit.size();
        unit.insert(unit.end(), nals[k].begin(), nals[k].end());
        if (k == 2) {
            unit[at] = 0x65;
            for (size_t i = 1; i < kIdrSize; ++i)
                unit[at + i] = static_cast<uint8_t>((i * 13 + n) % 251 + 1);  // never 0: no start code
        }
    }
    return unit;
}

// The kit's test source, pacing frames, with what it sends replaced: RGB8 images that carry
// their frame number, or H.264 access units.
class FrameSource : public KyStreamingChannelSourceTestPattern
{
public:
    explicit FrameSource(bool h264)
        : KyStreamingChannelSourceTestPattern(kWidth, kHeight, KyPixelMono8, 8, 40.0), mH264(h264)
    { }

    KyPixelType GetPixelType() const override { return mH264 ? KyPixelMono8 : KyPixelRGB8; }
    KyResult GetSupportedPixelType(int aIndex, KyPixelType &aPixelType) const override
    {
        if (aIndex != 0)
            return KyResult(KY_INVALID_PARAMETER);
        aPixelType = GetPixelType();
        return KyResult();
    }
    KyResult SetPixelType(KyPixelType aPixelType) override
    {
        return aPixelType == GetPixelType() ? KyResult() : KyResult(KY_GENERIC_ERROR);
    }

    KyResult RetrieveBuffer(KyBuffer **aBuffer) override
    {
        KyResult result = KyStreamingChannelSourceTestPattern::RetrieveBuffer(aBuffer);
        if (result.IsFailure() || *aBuffer == nullptr)
            return result;
        KyBuffer &buffer = **aBuffer;
        const uint32_t n = mFrame++;
        if (mH264) {
            const Bytes unit = AccessUnit(n);
            if (buffer.GetSize() < unit.size() &&
                buffer.Alloc(static_cast<uint32_t>(unit.size())).IsFailure())
                return KyResult(KY_GENERIC_ERROR);
            std::memcpy(buffer.GetDataPointer(), unit.data(), unit.size());
            buffer.SetPayloadType(KyPayloadTypeH264);
            const KyResult sized = buffer.SetAcquiredSize(static_cast<uint32_t>(unit.size()));
            return sized.IsFailure() ? sized : result;
        }
        KyImage *image = buffer.GetImage();
        if (image == nullptr || image->Alloc(kWidth, kHeight, KyPixelRGB8).IsFailure())
            return KyResult(KY_GENERIC_ERROR);
        uint8_t *pixels = image->GetDataPointer();
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    pixels[(size_t(y) * kWidth + x) * 3 + c] = Pixel(x, y, c, n);
        pixels[0] = static_cast<uint8_t>(n);
        pixels[1] = static_cast<uint8_t>(n >> 8);
        return result;
    }

private:
    const bool mH264;
    uint32_t mFrame = 0;  // channel thread only
};

uint32_t FrameNumber(const uint8_t *pixels) { return pixels[0] | (uint32_t(pixels[1]) << 8); }

bool HoldsImage(const uint8_t *pixels, uint32_t n)
{
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                const size_t at = (size_t(y) * kWidth + x) * 3 + c;
                if (at > 1 && pixels[at] != Pixel(x, y, c, n))
                    return false;
            }
    return true;
}

struct Receiver
{
    KyStreamRTP stream;
    std::vector<std::unique_ptr<KyBuffer>> buffers;

    void Queue(int count, uint32_t size)
    {
        for (int i = 0; i < count; ++i) {
            buffers.push_back(std::make_unique<KyBuffer>(KyPayloadTypeImage));
            ASSERT_TRUE(buffers.back()->Alloc(size).IsOK());
            ASSERT_EQ(stream.QueueBuffer(buffers.back().get()).GetCode(), KY_PENDING);
        }
    }

    // The next `count` whole frames (one joined in its middle may come first, incomplete),
    // each checked by `check`, which gives its frame number; they must follow each other.
    void Take(int count, uint32_t (*check)(KyBuffer &))
    {
        std::vector<uint32_t> numbers;
        for (int attempt = 0; attempt < count + 8 && int(numbers.size()) < count; ++attempt) {
            KyBuffer *buffer = nullptr;
            KyResult operation;
            const KyResult got = stream.RetrieveBuffer(&buffer, &operation, kWaitMs);
            ASSERT_TRUE(got.IsOK()) << got.GetDescription().GetAscii();
            if (operation.IsOK())
                numbers.push_back(check(*buffer));
            else
                EXPECT_TRUE(numbers.empty()) << operation.GetDescription().GetAscii();
            EXPECT_EQ(stream.QueueBuffer(buffer).GetCode(), KY_PENDING);
        }
        ASSERT_EQ(numbers.size(), size_t(count));
        for (size_t i = 1; i < numbers.size(); ++i)
            EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
    }

    void End() { DrainAndClose(stream, kWaitMs); }
};

uint32_t CheckImage(KyBuffer &buffer)
{
    const KyImage *image = buffer.GetImage();
    EXPECT_NE(image, nullptr);
    if (image == nullptr)
        return 0;
    EXPECT_EQ(image->GetPixelType(), KyPixelRGB8);
    const uint32_t n = FrameNumber(image->GetDataPointer());
    EXPECT_TRUE(HoldsImage(image->GetDataPointer(), n)) << "frame " << n;
    return n;
}

uint32_t CheckAccessUnit(KyBuffer &buffer)
{
    const IKyH264AccessUnit *unit = buffer.GetH264AccessUnit();
    EXPECT_NE(unit, nullptr);
    if (unit == nullptr || unit->GetDataSize() < 9)
        return 0;
    const uint32_t n = unit->GetDataPointer()[8] & 0x7F;  // the SPS's last byte
    const Bytes sent = AccessUnit(n);
    EXPECT_EQ(Bytes(unit->GetDataPointer(), unit->GetDataPointer() + unit->GetDataSize()), sent);
    return n;
}

// The sessions heard.
std::vector<KySessionInfo> SessionRecords()
{
    KySystem system;
    system.SetDetectionTimeout(3000);  // several of the device's announcements
    std::vector<KySessionInfo> out(system.DiscoverSessions());
    for (uint32_t i = 0; i < out.size(); ++i)
        EXPECT_TRUE(system.GetSessionInfo(i, out[i]).IsOK());
    KySessionInfo untouched;
    EXPECT_EQ(system.GetSessionInfo(static_cast<uint32_t>(out.size()), untouched).GetCode(), KY_NOT_FOUND);
    return out;
}

// The sessions heard, as "name address:port local".
std::vector<std::string> Sessions()
{
    std::vector<std::string> out;
    for (const KySessionInfo &info : SessionRecords())
        out.push_back(info.mName.str() + " " + info.mAddress.str() + ":" + std::to_string(info.mPort) + " " +
                      info.mLocalAddress.str());
    return out;
}

// A soft camera with RTP on the source, started on kyc1, and this process's control of it.
class RtpSoftDevice : public ::testing::Test
{
protected:
    void SetUp() override { AcceptLocalSources(1); }
    void Start(bool h264)
    {
        source = std::make_unique<FrameSource>(h264);
        ASSERT_TRUE(camera.AddStream(source.get()).IsOK());
        ASSERT_TRUE(camera.SetRTPProtocolEnabled(true).IsOK());
        ASSERT_TRUE(camera.Start(KyString(kCameraMac)).IsOK());
        ASSERT_TRUE(device.Connect(KyString(kCameraAddress)).IsOK());
    }
    void TearDown() override
    {
        EXPECT_TRUE(device.Disconnect().IsOK());
        EXPECT_TRUE(camera.Stop().IsOK());
    }

    std::unique_ptr<FrameSource> source;  // outlives the camera
    KySoftDeviceGEV camera;
    KyDeviceGEV device;
};

TEST_F(RtpSoftDevice, ImagesThroughTheDeviceFormAndTheirSession)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    Receiver receiver;
    const KyResult opened = receiver.stream.Open(KyString(kCameraAddress));
    ASSERT_TRUE(opened.IsOK()) << opened.GetDescription().GetAscii();
    receiver.Queue(12, kWidth * kHeight * 3);
    ASSERT_TRUE(device.GetParameters()->ExecuteCommand(KyString("AcquisitionStart")).IsOK());
    receiver.Take(6, &CheckImage);
    const std::string where =
        receiver.stream.GetLocalIPAddress().str() + ":" + std::to_string(receiver.stream.GetLocalPort());
    const std::vector<std::string> heard = Sessions();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NE(heard[0].find("stream channel 0 " + where + " "), std::string::npos) << heard[0];
    ASSERT_TRUE(device.GetParameters()->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
    EXPECT_TRUE(Sessions().empty());  // withdrawn, and not announced again
    receiver.End();
}

TEST_F(RtpSoftDevice, H264AccessUnitsChosenThroughTheFeature)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    KyGenParameterArray *parameters = device.GetParameters();
    ASSERT_TRUE(parameters->SetEnumValue(KyString("GevSCProtocol"), KyString("RTP")).IsOK());
    ASSERT_TRUE(device.SetStreamDestination(KyString(kHostAddress), kPort).IsOK());
    Receiver receiver;
    ASSERT_TRUE(receiver.stream.PrepareForH264().IsOK());
    ASSERT_TRUE(receiver.stream.Open(KyString(kHostAddress), kPort).IsOK());
    receiver.Queue(12, 2 * kIdrSize);
    ASSERT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStart")).IsOK());
    // While it streams the transport cannot change.
    EXPECT_TRUE(parameters->SetEnumValue(KyString("GevSCProtocol"), KyString("GVSP")).IsFailure());
    receiver.Take(6, &CheckAccessUnit);
    EXPECT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
    receiver.End();
}

TEST_F(RtpSoftDevice, MulticastSessionOpenedFromItsRecord)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    ASSERT_TRUE(device.GetParameters()->SetEnumValue(KyString("GevSCProtocol"), KyString("RTP")).IsOK());
    ASSERT_TRUE(device.SetStreamDestination(KyString(kGroup), kPort).IsOK());
    ASSERT_TRUE(device.GetParameters()->ExecuteCommand(KyString("AcquisitionStart")).IsOK());
    const std::vector<KySessionInfo> heard = SessionRecords();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].mAddress, KyString(kGroup));
    EXPECT_EQ(heard[0].mPort, kPort);
    EXPECT_FALSE(heard[0].mLocalAddress.str().empty());
    Receiver receiver;
    ASSERT_TRUE(receiver.stream.PrepareFor(kWidth, kHeight, KyPixelRGB8).IsOK());
    const KyResult opened = receiver.stream.Open(heard[0].mAddress, heard[0].mPort, heard[0].mLocalAddress);
    ASSERT_TRUE(opened.IsOK()) << opened.GetDescription().GetAscii();
    receiver.Queue(12, kWidth * kHeight * 3);
    receiver.Take(4, &CheckImage);
    EXPECT_TRUE(device.GetParameters()->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
    receiver.End();
}

// Hand-backs till `wanted` exact images of the camera came, numbered upwards, or `limit`
// hand-backs: a receiver starved of CPU may lose frames of the camera (whole, or packets of them),
// which is the machine's doing; the rule is that the camera's frames keep coming and that no
// buffer handed back whole is junk (anything but an image of the camera).
struct HandBacks
{
    int exact = 0;
    int junk = 0;
    int junkFirst = 0;  // of junk, handed back before the first exact image
    int failed = 0;     // handed back with an error: the camera's frames that lost packets
};

HandBacks TakeHandBacks(Receiver &receiver, int wanted, int limit)
{
    HandBacks seen;
    uint32_t last = 0;
    for (int i = 0; i < limit && seen.exact < wanted; ++i) {
        KyBuffer *buffer = nullptr;
        KyResult operation;
        const KyResult got = receiver.stream.RetrieveBuffer(&buffer, &operation, kWaitMs);
        EXPECT_TRUE(got.IsOK()) << got.GetDescription().GetAscii();
        if (got.IsFailure())
            break;
        const KyImage *image = buffer->GetImage();
        if (operation.IsFailure()) {
            ++seen.failed;
        } else if (image == nullptr || image->GetPixelType() != KyPixelRGB8 ||
                   !HoldsImage(image->GetDataPointer(), FrameNumber(image->GetDataPointer())) ||
                   (seen.exact > 0 && FrameNumber(image->GetDataPointer()) <= last)) {
            ++seen.junk;
            seen.junkFirst += seen.exact == 0 ? 1 : 0;
        } else {
            ++seen.exact;
            last = FrameNumber(image->GetDataPointer());
        }
        EXPECT_EQ(receiver.stream.QueueBuffer(buffer).GetCode(), KY_PENDING);
    }
    return seen;
}

// A stranger's announcements of its own session, sent to the host's RTP address and port, from
// its own address, about every 20 ms till destroyed: more often than the camera's, so that a
// listener hears it first.
class SapSpoofer
{
public:
    SapSpoofer(const char *from, const char *to, uint16_t port)
    {
        in_addr origin{}, destination{};
        ::inet_pton(AF_INET, from, &origin);
        ::inet_pton(AF_INET, to, &destination);
        const std::string description = std::string("v=0\r\no=- 4242 1 IN IP4 ") + from +
                                        "\r\ns=not the camera\r\nc=IN IP4 " + to + "\r\nt=0 0\r\nm=video " +
                                        std::to_string(port) +
                                        " RTP/AVP 96\r\na=rtpmap:96 raw/90000\r\n"
                                        "a=fmtp:96 sampling=RGB; width=64; height=48; depth=8\r\n";
        ky::rtp::SapMessage message;
        message.SetOriginIPv4(ntohl(origin.s_addr));
        message.messageHash = ky::rtp::SapMessageHash(description);
        message.payloadType = ky::rtp::SAP_SDP_TYPE;
        message.payload = description;
        mPacket = ky::rtp::BuildSapPacket(message);
        mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr = origin;
        if (mFd < 0 || mPacket.empty() ||
            ::bind(mFd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0 ||
            ::setsockopt(mFd, IPPROTO_IP, IP_MULTICAST_IF, &origin, sizeof origin) != 0)
            return;
        mThread = std::thread([this] { Run(); });
    }
    ~SapSpoofer()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        if (mThread.joinable())
            mThread.join();
        if (mFd >= 0)
            ::close(mFd);
    }
    bool Started() const { return mThread.joinable(); }

private:
    void Run()
    {
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(ky::rtp::SAP_PORT);
        group.sin_addr.s_addr = htonl(ky::rtp::SAP_GROUP);
        std::unique_lock<std::mutex> lock(mMutex);
        while (!mStop) {
            (void)::sendto(mFd, mPacket.data(), mPacket.size(), 0, reinterpret_cast<const sockaddr *>(&group),
                           sizeof group);
            // The pace of announcements, not a wait for an outcome.
            mWake.wait_for(lock, std::chrono::milliseconds(20), [this] { return mStop; });
        }
    }

    std::vector<uint8_t> mPacket;
    int mFd = -1;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStop = false;
    std::thread mThread;
};

// A stranger in this namespace sends RTP to the stream's port before the camera does: opened on
// the device, the stream takes only the camera, even when the stranger's frames are whole; opened
// on an address and port (alone, or those of a session heard announced, even when the stranger
// announced a session of its own there first), the one whose packets make whole frames. The
// stranger floods the port: the camera's frames keep coming and none of the stranger's is handed
// on. (What its packets cost the receiver is rtp_sender_choice_cost_test's; an impostor's whole
// frames after the camera's first, ALoneAnnouncementTakesNoStreamThatWorks.)
TEST_F(RtpSoftDevice, AStrangerBeforeTheCameraDoesNotTakeTheStream)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    KyGenParameterArray *parameters = device.GetParameters();
    enum class Open { SessionRecord, SpoofedRecord, Address, Device };
    const struct
    {
        Open open;
        RtpStranger::Kind kind;
        const char *name;
    } cases[] = {
        {Open::SessionRecord, RtpStranger::Kind::FixedSsrc, "session record, SSRC 0"},
        {Open::SessionRecord, RtpStranger::Kind::SsrcPerPacket, "session record, an SSRC per packet"},
        {Open::SpoofedRecord, RtpStranger::Kind::FixedSsrc, "a session record the stranger announced too"},
        {Open::Device, RtpStranger::Kind::FixedSsrc, "device, SSRC 0"},
        {Open::Device, RtpStranger::Kind::SsrcPerPacket, "device, an SSRC per packet"},
        // Whole frames of the right size: knowing the sender keeps them out.
        {Open::Device, RtpStranger::Kind::WholeFrames, "device, an impostor"},
        {Open::Address, RtpStranger::Kind::FixedSsrc, "address, SSRC 0"},
        {Open::Address, RtpStranger::Kind::SsrcPerPacket, "address, an SSRC per packet"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver;
        const bool record = c.open == Open::SessionRecord || c.open == Open::SpoofedRecord;
        std::unique_ptr<SapSpoofer> spoofer;
        if (c.open == Open::Device) {
            const KyResult opened = receiver.stream.Open(KyString(kCameraAddress));
            ASSERT_TRUE(opened.IsOK()) << opened.GetDescription().GetAscii();
        } else {
            // Not the port of the session heard for the record: a stream opened there takes its sender.
            const uint16_t port = record ? kPort : kPort + 1;
            ASSERT_TRUE(parameters->SetEnumValue(KyString("GevSCProtocol"), KyString("RTP")).IsOK());
            ASSERT_TRUE(device.SetStreamDestination(KyString(kHostAddress), port).IsOK());
            KyString address(kHostAddress);
            if (record) {
                if (c.open == Open::SpoofedRecord) {
                    spoofer = std::make_unique<SapSpoofer>(kStrangerAddress, kHostAddress, port);
                    ASSERT_TRUE(spoofer->Started());
                }
                // Heard while the camera streams; opened once it stopped.
                ASSERT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStart")).IsOK());
                const std::vector<KySessionInfo> heard = SessionRecords();
                ASSERT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
                ASSERT_EQ(heard.size(), spoofer ? 2u : 1u);
                for (const KySessionInfo &session : heard) {
                    ASSERT_EQ(session.mPort, port);
                    ASSERT_EQ(session.mLocalAddress, heard[0].mLocalAddress);
                }
                address = heard[0].mLocalAddress;
            }
            ASSERT_TRUE(receiver.stream.PrepareFor(kWidth, kHeight, KyPixelRGB8).IsOK());
            const KyResult opened = receiver.stream.Open(address, port);
            ASSERT_TRUE(opened.IsOK()) << opened.GetDescription().GetAscii();
        }
        receiver.Queue(16, kWidth * kHeight * 3);
        const std::string to = receiver.stream.GetLocalIPAddress().str();
        RtpStranger::Options options;
        options.from = kStrangerAddress;
        options.to = to.c_str();
        options.port = receiver.stream.GetLocalPort();
        options.kind = c.kind;
        options.lineBytes = kWidth * 3;
        options.lines = kHeight;
        options.rate = 20000;
        options.limit = 20000ull * 60;
        RtpStranger stranger(options);
        ASSERT_TRUE(stranger.Started());
        int64_t received = 0;
        for (int i = 0; i < 1000 && received < 100; ++i) {
            ::usleep(10000);
            ASSERT_TRUE(receiver.stream.GetParameters()
                            ->GetIntegerValue(KyString("PacketsReceived"), received)
                            .IsOK());
        }
        ASSERT_GE(received, 100);
        ASSERT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStart")).IsOK());
        const HandBacks seen = TakeHandBacks(receiver, 60, 600);
        EXPECT_EQ(seen.exact, 60) << seen.failed << " handed back with an error";
        EXPECT_EQ(seen.junk, 0);
        EXPECT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
        receiver.End();
    }
}

// The stranger's whole frames, 30 a second, to the stream's address and port, from `from`.
std::unique_ptr<RtpStranger> StartImpostor(Receiver &receiver, const std::string &to,
                                           const char *from = kStrangerAddress)
{
    RtpStranger::Options options;
    options.from = from;
    options.to = to.c_str();
    options.port = receiver.stream.GetLocalPort();
    options.kind = RtpStranger::Kind::WholeFrames;
    options.lineBytes = kWidth * 3;
    options.lines = kHeight;
    options.rate = kHeight * 30;
    options.limit = uint64_t(kHeight) * 30 * 120;
    auto stranger = std::make_unique<RtpStranger>(options);
    EXPECT_TRUE(stranger->Started());
    return stranger;
}

// A session heard announced alone for the host's address and port names no sender of a stream
// whose destination the program's controller named: the camera is. Whoever announced it (an
// origin that sends nothing; the stranger itself, before the camera announced anything; the
// camera), the camera's 60 frames come exact, and a stranger's whole frames, sent once the
// camera's first came, never take the stream, not even when the stranger announces a session of
// its own meanwhile and the program discovers again.
TEST_F(RtpSoftDevice, ALoneAnnouncementTakesNoStreamThatWorks)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    KyGenParameterArray *parameters = device.GetParameters();
    const struct
    {
        const char *name;
        const char *announcer;  // the origin of a session announced for the stream; null: the camera's
        bool strangerSends;
        bool strangerAnnounces;  // its own session, once the camera's first frame came
    } cases[] = {
        {"an origin that sends nothing", kSilentAddress, false, false},
        {"the stranger's own session, its whole frames after the camera's first", kStrangerAddress, true,
         false},
        {"the camera's session, a stranger's whole frames after its first", nullptr, true, false},
        {"the camera's session, a stranger announcing its own and sending whole frames after its first",
         nullptr, true, true},
    };
    uint16_t port = kPort + 10;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++port;  // a destination of its own: no announcement of another case names it
        ASSERT_TRUE(parameters->SetEnumValue(KyString("GevSCProtocol"), KyString("RTP")).IsOK());
        ASSERT_TRUE(device.SetStreamDestination(KyString(kHostAddress), port).IsOK());
        std::vector<KySessionInfo> heard;
        if (c.announcer != nullptr) {
            SapSpoofer spoofer(c.announcer, kHostAddress, port);
            ASSERT_TRUE(spoofer.Started());
            heard = SessionRecords();
        } else {
            ASSERT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStart")).IsOK());
            heard = SessionRecords();
            ASSERT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
        }
        ASSERT_EQ(heard.size(), 1u);
        ASSERT_EQ(heard[0].mPort, port);
        Receiver receiver;
        ASSERT_TRUE(receiver.stream.PrepareFor(kWidth, kHeight, KyPixelRGB8).IsOK());
        const KyResult opened = receiver.stream.Open(heard[0].mLocalAddress, port);
        ASSERT_TRUE(opened.IsOK()) << opened.GetDescription().GetAscii();
        receiver.Queue(16, kWidth * kHeight * 3);
        ASSERT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStart")).IsOK());
        const HandBacks first = TakeHandBacks(receiver, 1, 600);
        ASSERT_EQ(first.exact, 1) << "the camera's first frame";
        std::unique_ptr<RtpStranger> stranger;
        if (c.strangerSends)
            stranger = StartImpostor(receiver, receiver.stream.GetLocalIPAddress().str());
        if (c.strangerAnnounces) {
            SapSpoofer spoofer(kStrangerAddress, kHostAddress, port);
            ASSERT_TRUE(spoofer.Started());
            EXPECT_EQ(SessionRecords().size(), 2u);  // the camera's and the stranger's
        }
        const HandBacks rest = TakeHandBacks(receiver, 59, 600);
        EXPECT_EQ(first.exact + rest.exact, 60) << rest.failed << " handed back with an error";
        EXPECT_EQ(first.junk + rest.junk, 0);
        if (stranger) {
            EXPECT_GT(stranger->Sent(), uint64_t(kHeight)) << "the stranger sent no whole frame meanwhile";
        }
        EXPECT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
        receiver.End();
    }
}

// The program's controller told the camera to send RTP to the stream's address and port, and
// the stream opens there: the camera is its sender from its first packet on, whatever was
// announced and whoever sends. A stranger sends whole frames (30 a second, its own SSRC) to the
// stream: from another host before the camera's first frame (the camera's session discovered and
// opened on, or the stranger's own session announced alone), while the camera pauses longer than
// the silence that forgets a sender, or from another port of the camera's own address. 60 of 60
// camera frames and not one of the stranger's handed out, unicast and multicast.
TEST_F(RtpSoftDevice, TheCameraItsControllerAimedIsTheSenderFromItsFirstPacket)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    KyGenParameterArray *parameters = device.GetParameters();
    enum class Case { StrangerFirst, LoneSpoof, InAPause, AtTheCamerasAddress };
    const struct
    {
        const char *name;
        Case what;
        bool multicast;
    } cases[] = {
        {"unicast, the stranger first", Case::StrangerFirst, false},
        {"unicast, the stranger's session announced alone", Case::LoneSpoof, false},
        {"unicast, the stranger during the camera's pause", Case::InAPause, false},
        {"unicast, the stranger at the camera's address", Case::AtTheCamerasAddress, false},
        {"multicast, the stranger first", Case::StrangerFirst, true},
        {"multicast, the stranger's session announced alone", Case::LoneSpoof, true},
        {"multicast, the stranger during the camera's pause", Case::InAPause, true},
        {"multicast, the stranger at the camera's address", Case::AtTheCamerasAddress, true},
    };
    uint16_t port = kPort + 20;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++port;  // a destination of its own: no announcement of another case names it
        const char *to = c.multicast ? kGroup : kHostAddress;
        ASSERT_TRUE(parameters->SetEnumValue(KyString("GevSCProtocol"), KyString("RTP")).IsOK());
        ASSERT_TRUE(device.SetStreamDestination(KyString(to), port).IsOK());
        std::vector<KySessionInfo> heard;
        if (c.what == Case::LoneSpoof) {
            SapSpoofer spoofer(kStrangerAddress, to, port);
            ASSERT_TRUE(spoofer.Started());
            heard = SessionRecords();
        } else {
            ASSERT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStart")).IsOK());
            heard = SessionRecords();
            ASSERT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
        }
        ASSERT_EQ(heard.size(), 1u);
        ASSERT_EQ(heard[0].mPort, port);
        Receiver receiver;
        ASSERT_TRUE(receiver.stream.PrepareFor(kWidth, kHeight, KyPixelRGB8).IsOK());
        const KyResult opened = c.multicast
                                    ? receiver.stream.Open(heard[0].mAddress, port, heard[0].mLocalAddress)
                                    : receiver.stream.Open(heard[0].mLocalAddress, port);
        ASSERT_TRUE(opened.IsOK()) << opened.GetDescription().GetAscii();
        receiver.Queue(16, kWidth * kHeight * 3);
        HandBacks first;
        if (c.what == Case::InAPause) {
            ASSERT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStart")).IsOK());
            first = TakeHandBacks(receiver, 1, 600);
            ASSERT_EQ(first.exact, 1) << "the camera's first frame";
            ASSERT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
        }
        const std::string address =
            c.multicast ? heard[0].mAddress.str() : receiver.stream.GetLocalIPAddress().str();
        int64_t before = 0;
        ASSERT_TRUE(
            receiver.stream.GetParameters()->GetIntegerValue(KyString("PacketsReceived"), before).IsOK());
        const std::unique_ptr<RtpStranger> stranger = StartImpostor(
            receiver, address, c.what == Case::AtTheCamerasAddress ? kCameraAddress : kStrangerAddress);
        // The stranger's packets reached the stream: over three seconds of them in the pause
        // (longer than the silence that forgets a sender), a few whole frames otherwise.
        const int64_t packets = c.what == Case::InAPause ? int64_t(kHeight) * 30 * 3 : int64_t(kHeight) * 4;
        int64_t received = before;
        for (int i = 0; i < 2000 && received - before < packets; ++i) {
            ::usleep(10000);
            ASSERT_TRUE(receiver.stream.GetParameters()
                            ->GetIntegerValue(KyString("PacketsReceived"), received)
                            .IsOK());
        }
        ASSERT_GE(received - before, packets) << "the stranger's packets never reached the stream";
        ASSERT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStart")).IsOK());
        const HandBacks rest = TakeHandBacks(receiver, 60 - first.exact, 600);
        EXPECT_EQ(first.exact + rest.exact, 60) << rest.failed << " handed back with an error";
        EXPECT_EQ(first.junk + rest.junk, 0) << "the stranger's frames handed out";
        EXPECT_GT(stranger->Sent(), uint64_t(kHeight)) << "the stranger sent no whole frame meanwhile";
        EXPECT_TRUE(parameters->ExecuteCommand(KyString("AcquisitionStop")).IsOK());
        receiver.End();
    }
}

}  // namespace
