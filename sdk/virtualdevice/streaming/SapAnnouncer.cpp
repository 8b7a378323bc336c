/*
 * Keeps one SAP announcement going on a multicast socket bound to the device's address. Announce
 * builds the announcement packet and its matching deletion packet together under mMutex. It sends
 * the previous deletion and then the new announcement, and on first use it starts Run, which
 * resends mAnnouncement every PERIOD. Withdraw stops and joins that thread before it sends the
 * stored deletion. Rebind moves the socket to a new origin and withdraws the old announcement from
 * there. Packets are prebuilt, so the thread only sends bytes.
 */
#include "streaming/SapAnnouncer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "SoftLog.h"
#include "ky/Ipv4Text.h"
#include "rtp/SapPacket.h"

namespace ky::soft {

// Close withdraws and joins the thread before the members it uses are destroyed.
SapAnnouncer::~SapAnnouncer() { Close(); }

void SapAnnouncer::SetUp(const ky::gev::UdpSocket &socket, uint32_t deviceIp)
{
    in_addr interface { };
    interface.s_addr = htonl(deviceIp);
    const unsigned char ttl = 1;
    const unsigned char loop = 1;  // listeners on this host hear it too
    // The || chain stops at the first refused option and skips the rest.
    if (setsockopt(socket.Fd(), IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) != 0 ||
        setsockopt(socket.Fd(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
        setsockopt(socket.Fd(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
        // Without them the kernel's route decides; the announcements may still arrive.
        SoftLog("SapAnnouncer", "multicast options on %s refused", ky::base::FormatIPv4(deviceIp).c_str());
    }
}

KyResult SapAnnouncer::Open(uint32_t deviceIp)
{
    KyResult result = mSocket.Open(deviceIp, 0);
    if (result.IsFailure())
        return result;
    SetUp(mSocket, deviceIp);
    mOrigin = deviceIp;
    return result;
}

KyResult SapAnnouncer::Rebind(uint32_t deviceIp)
{
    std::vector<uint8_t> deletion;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mSocket.IsOpen() || deviceIp == mOrigin)
            return KyResult();
        const KyResult result =
            mSocket.Rebind(deviceIp, ky::gev::UdpSocket::Options(), [deviceIp](ky::gev::UdpSocket &moved) {
                SetUp(moved, deviceIp);
                return KyResult();
            });
        if (result.IsFailure())
            return result;
        mOrigin = deviceIp;
        // The deletion is moved out so it goes only once. The description is cleared so the next
        // Announce of the same text is not skipped and is rebuilt with the new origin.
        deletion = std::move(mDeletion);
        mDeletion.clear();
        mAnnouncement.clear();
        mDescription.clear();
    }
    // This deletion was built with the old origin, so it names the announcement made before the
    // rebind.
    SendPacket(deletion);
    return KyResult();
}

void SapAnnouncer::Close()
{
    Withdraw();
    mSocket.Close();
}

void SapAnnouncer::SendPacket(const std::vector<uint8_t> &packet)
{
    // An empty packet is one never built, or one BuildSapPacket returned empty because the
    // description was too long.
    if (packet.empty() || !mSocket.IsOpen())
        return;
    mSocket.SendTo(packet.data(), packet.size(), ky::rtp::SAP_GROUP, ky::rtp::SAP_PORT);
}

void SapAnnouncer::Announce(const std::string &description)
{
    std::vector<uint8_t> deletion;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (description == mDescription)
            return;
        deletion = std::move(mDeletion);
        ky::rtp::SapMessage message;
        message.SetOriginIPv4(mOrigin);
        // The hash comes from the description, and the deletion below is built from the same
        // message, so it carries the same origin and hash as the announcement it deletes.
        message.messageHash = ky::rtp::SapMessageHash(description);
        message.payloadType = ky::rtp::SAP_SDP_TYPE;
        message.payload = description;
        mAnnouncement = ky::rtp::BuildSapPacket(message);
        message.deletion = true;
        mDeletion = ky::rtp::BuildSapPacket(message);
        mDescription = description;
        if (mAnnouncement.empty())
            SoftLog("SapAnnouncer", "a session description of %zu bytes is too long to announce",
                    description.size());
    }
    // On the first announcement there is no deletion yet, so nothing goes out here.
    SendPacket(deletion);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        SendPacket(mAnnouncement);
    }
    // The thread is not joinable after Withdraw joined it, so the next Announce resets mQuit and
    // starts a new one.
    if (!mThread.joinable()) {
        mQuit = false;
        mThread = std::thread([this] { Run(); });
    }
}

void SapAnnouncer::Withdraw()
{
    std::vector<uint8_t> deletion;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        deletion = std::move(mDeletion);
        mDeletion.clear();
        mAnnouncement.clear();
        mDescription.clear();
        mQuit = true;
    }
    mWake.notify_all();
    if (mThread.joinable())
        mThread.join();
    // The deletion goes after the join, so no repeated announcement can follow it.
    SendPacket(deletion);
}

bool SapAnnouncer::IsAnnouncing()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return !mDescription.empty();
}

void SapAnnouncer::Run()
{
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mQuit) {
        // wait_for releases mMutex while waiting and returns true only when mQuit was set; a
        // timeout returns false and leads to a resend.
        if (mWake.wait_for(lock, PERIOD, [this] { return mQuit; }))
            break;
        SendPacket(mAnnouncement);
    }
}

}  // namespace ky::soft
