// Reliable channel ids over the sessions of p2p_session.cpp.
#include "p2p_channel.h"

#include "p2p_state.h"

using namespace p2p;

namespace {

// The channel's link and number, or an error: not initialised, or an unknown id.
int lookupChannel(int32_t rchId, std::shared_ptr<Link>* link, uint8_t* channel)
{
    State& s = GlobalState();
    // The link's shared_ptr is copied under the lock. The copy keeps the Link alive for the caller
    // even if RCH_Destroy clears the slot meanwhile.
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.rchInitialized)
        return RCH_ER_NOT_INITIALIZED;
    // An id is an index into s.rchs. A destroyed slot is reset, so its id fails here until
    // RCH_Create hands it out again.
    if (rchId < 0 || static_cast<size_t>(rchId) >= s.rchs.size() || !s.rchs[rchId].used)
        return RCH_ER_INVALID_RCH_ID;
    *link = s.rchs[rchId].link;
    *channel = s.rchs[rchId].channel;
    return 0;
}

}  // namespace

int32_t RCH_Initialize(void)
{
    State& s = GlobalState();
    std::lock_guard<std::mutex> lock(s.m);
    if (s.rchInitialized)
        return RCH_ER_ALREADY_INITIALIZED;
    s.rchInitialized = true;
    return 0;
}

int32_t RCH_DeInitialize(void)
{
    State& s = GlobalState();
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.rchInitialized)
        return RCH_ER_NOT_INITIALIZED;
    for (auto& r : s.rchs) {
        // Each live channel is destroyed on its link while the lock is held. Every slot is then
        // reset, but the slot count stays the same.
        if (r.used && r.link)
            r.link->destroyChannel(r.channel);
        r = RchSlot{};
    }
    s.rchInitialized = false;
    return 0;
}

int32_t RCH_GetRCHApiVer(void) { return 0x01000000; }

int32_t RCH_Create(int32_t sid, uint32_t /*timeoutMs*/, uint8_t channel)
{
    State& s = GlobalState();
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.rchInitialized)
        return RCH_ER_NOT_INITIALIZED;
    // Only a Connected session whose id is below maxSessions can carry a channel.
    if (sid < 0 || static_cast<uint32_t>(sid) >= s.maxSessions ||
        s.sessions[sid].phase != SessionSlot::Phase::Connected)
        return RCH_ER_INVALID_PARAMETER;
    std::shared_ptr<Link>& link = s.sessions[sid].link;
    // A nonzero lost reason means the session has ended.
    if (link->lostReason())
        return RCH_ER_SESSION_CLOSED;
    for (size_t i = 0; i < s.rchs.size(); ++i) {
        if (s.rchs[i].used)
            continue;
        // An error from createChannel is returned as it is, and the slot stays free.
        if (int err = link->createChannel(channel))
            return err;
        // The first free slot's index becomes the RCH id.
        s.rchs[i] = RchSlot{true, link, channel};
        return static_cast<int32_t>(i);
    }
    // This is reached only when every slot is used.
    return RCH_ER_EXCEED_MAX_CHANNEL;
}

int32_t RCH_Write(int32_t rchId, const char* data, uint32_t length)
{
    std::shared_ptr<Link> link;
    uint8_t channel = 0;
    if (int err = lookupChannel(rchId, &link, &channel))
        return err;
    // Null data is allowed only with length 0.
    if (!data && length)
        return RCH_ER_INVALID_PARAMETER;
    // The length must fit in int32_t, the type that returns it.
    if (length > 0x7FFFFFFF)
        return RCH_ER_INVALID_PARAMETER;
    return link->writeChannel(channel, data, length);
}

int32_t RCH_Read(int32_t rchId, char* buffer, uint32_t size, uint32_t timeoutMs)
{
    std::shared_ptr<Link> link;
    uint8_t channel = 0;
    if (int err = lookupChannel(rchId, &link, &channel))
        return err;
    // The size is capped the same way, so a byte count fits the int32_t result.
    if (!buffer || size == 0 || size > 0x7FFFFFFF)
        return RCH_ER_INVALID_PARAMETER;
    return link->readChannel(channel, buffer, size, timeoutMs);
}

int32_t RCH_Status_Check(int32_t rchId, RCH_Status* status)
{
    std::shared_ptr<Link> link;
    uint8_t channel = 0;
    if (int err = lookupChannel(rchId, &link, &channel))
        return err;
    if (!status)
        return RCH_ER_INVALID_PARAMETER;
    *status = RCH_Status{};
    link->channelStatus(channel, &status->BufSizeInSendQueue, &status->BufSizeInRecvQueue);
    return 0;
}

int32_t RCH_Destroy(int32_t rchId)
{
    State& s = GlobalState();
    std::shared_ptr<Link> link;
    uint8_t channel = 0;
    {
        std::lock_guard<std::mutex> lock(s.m);
        if (!s.rchInitialized)
            return RCH_ER_NOT_INITIALIZED;
        if (rchId < 0 || static_cast<size_t>(rchId) >= s.rchs.size() || !s.rchs[rchId].used)
            return RCH_ER_INVALID_RCH_ID;
        // The slot is cleared under the lock. destroyChannel then runs after the lock is released,
        // on the moved-out link.
        link = std::move(s.rchs[rchId].link);
        channel = s.rchs[rchId].channel;
        s.rchs[rchId] = RchSlot{};
    }
    link->destroyChannel(channel);
    return 0;
}
