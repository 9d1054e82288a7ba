#include "p2p_device_link.h"

#include "p2p_channel.h"
#include "p2p_device.h"
#include "p2p_session.h"

#include <stdexcept>

namespace camera_sim {

RchLink::RchLink(int32_t session, int32_t rchId, std::string transport, bool ownsSession)
    : session_(session), rchId_(rchId), transport_(std::move(transport)), ownsSession_(ownsSession)
{
}

RchLink::~RchLink() { RCH_Destroy(rchId_); }

int RchLink::read(uint8_t* buffer, size_t size, int timeoutMs)
{
    if (down_)
        return -1;
    int32_t n = RCH_Read(rchId_, reinterpret_cast<char*>(buffer), static_cast<uint32_t>(size),
                         static_cast<uint32_t>(timeoutMs));
    if (n > 0)
        return down_ ? -1 : n;
    return n == RCH_ER_TIMEOUT && !down_ ? 0 : -1;
}

bool RchLink::write(const uint8_t* data, size_t size)
{
    return !down_ && RCH_Write(rchId_, reinterpret_cast<const char*>(data), static_cast<uint32_t>(size)) >= 0;
}

void RchLink::shutdown()
{
    // The channel itself goes with the link, once its reader has stopped.
    if (!down_.exchange(true) && ownsSession_)
        P2PS_Session_Close(session_);
}

P2PDevice::P2PDevice(const std::string& uid)
{
    P2PS_Initialize2(0);
    RCH_Initialize();
    listener_ = P2PD_Listen(uid.c_str());
    if (listener_ < 0)
        throw std::runtime_error("cannot register P2P device " + uid + ": " + std::to_string(listener_));
}

P2PDevice::~P2PDevice()
{
    P2PD_Close(listener_);
    RCH_DeInitialize();
    P2PS_DeInitialize();
}

int32_t P2PDevice::accept(int timeoutMs)
{
    int32_t sid = P2PD_Accept(listener_, static_cast<uint32_t>(timeoutMs));
    return sid >= 0 ? sid : -1;
}

void P2PDevice::setBusy(int connects) { P2PD_Set_Busy(listener_, connects); }
void P2PDevice::setMode(int mode) { P2PD_Set_Mode(listener_, mode); }
void P2PDevice::setHold(bool hold) { P2PD_Set_Hold(listener_, hold ? 1 : 0); }

}  // namespace camera_sim
