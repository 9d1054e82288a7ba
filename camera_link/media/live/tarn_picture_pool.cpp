#include "tarn_picture_pool.h"

#include "qlx_api.h"

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Pictures kept for the next ones at most: the decoder makes one at a time and the receiver soon frees
// it; what comes back beyond this (after a stall of the receiver) goes back to the allocator.
constexpr size_t kKeep = 8;
constexpr uint64_t kTag = 0x71'6c'78'70'69'63'74'31;  // marks the record of a pooled picture

// One allocation: this head, the record the receiver sees, then the three planes.
struct pooled_picture {
    tarn_picture_pool* pool;
    uint64_t tag;
    tarn_video_frame frame;
};
// The planes begin right behind the record, which tells a pooled picture from any other.
static_assert(offsetof(pooled_picture, frame) + sizeof(tarn_video_frame) == sizeof(pooled_picture));

uint8_t* planes_of(pooled_picture* p) { return reinterpret_cast<uint8_t*>(p + 1); }

}  // namespace

struct tarn_picture_pool {
    int32_t width = 0, height = 0;
    size_t luma = 0, chroma = 0;  // bytes of a plane
    std::mutex lock;
    std::vector<pooled_picture*> kept;
    size_t out = 0;  // pictures taken and not yet given back
    bool closed = false;
};

tarn_picture_pool* tarn_picture_pool_open(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    auto* pool = new (std::nothrow) tarn_picture_pool;
    if (pool == nullptr)
        return nullptr;
    pool->width = width;
    pool->height = height;
    pool->luma = size_t(width) * height;
    pool->chroma = size_t(QLX_ChromaExtent(width)) * QLX_ChromaExtent(height);
    pool->kept.reserve(kKeep);
    return pool;
}

void tarn_picture_pool_close(tarn_picture_pool* pool)
{
    if (pool == nullptr)
        return;
    std::vector<pooled_picture*> kept;
    bool last;
    {
        std::lock_guard<std::mutex> lock(pool->lock);
        pool->closed = true;
        kept.swap(pool->kept);
        last = pool->out == 0;
    }
    for (pooled_picture* p : kept)
        free(p);
    if (last)
        delete pool;
}

int32_t tarn_picture_pool_width(const tarn_picture_pool* pool) { return pool->width; }

int32_t tarn_picture_pool_height(const tarn_picture_pool* pool) { return pool->height; }

tarn_video_frame* tarn_picture_take(tarn_picture_pool* pool)
{
    pooled_picture* p = nullptr;
    {
        std::lock_guard<std::mutex> lock(pool->lock);
        if (!pool->kept.empty()) {
            p = pool->kept.back();
            pool->kept.pop_back();
        }
        ++pool->out;
    }
    if (p == nullptr) {
        p = static_cast<pooled_picture*>(malloc(sizeof(pooled_picture) + pool->luma + 2 * pool->chroma));
        if (p == nullptr) {
            // Only the pool's owner takes, and never after closing it: the pool stays.
            std::lock_guard<std::mutex> lock(pool->lock);
            --pool->out;
            return nullptr;
        }
        p->pool = pool;
        p->tag = kTag;
    }
    const int32_t cw = QLX_ChromaExtent(pool->width);
    tarn_video_frame& f = p->frame;
    f.y = planes_of(p);
    f.u = f.y + pool->luma;
    f.v = f.u + pool->chroma;
    f.strideY = pool->width;
    f.strideU = f.strideV = cw;
    f.width = pool->width;
    f.height = pool->height;
    return &f;
}

bool tarn_picture_give_back(tarn_video_frame* frame)
{
    if (frame->y != reinterpret_cast<uint8_t*>(frame + 1))
        return false;
    auto* p = reinterpret_cast<pooled_picture*>(reinterpret_cast<uint8_t*>(frame) - offsetof(pooled_picture, frame));
    if (p->tag != kTag)
        return false;
    tarn_picture_pool* pool = p->pool;
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(pool->lock);
        --pool->out;
        if (!pool->closed && pool->kept.size() < kKeep) {
            pool->kept.push_back(p);
            return true;
        }
        last = pool->closed && pool->out == 0;
    }
    free(p);
    if (last)
        delete pool;
    return true;
}
