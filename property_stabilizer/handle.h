#pragma once
// The stabilizer handle behind OlvoPe_Handle: settings, the pending input, the history of frames and the
// last output, all rows in one buffer allocated at creation.
#include "face_row.h"

#include <cstdint>
#include <memory>

struct OlvoPe_HandleRecord {
    struct Frame {
        int32_t count;
        int32_t* rows;  // capacity rows; only the first count are ever read
    };

    // nullptr when config is NULL, capacity is outside 1..OLVOPE_MAX_CAPACITY or memory is short.
    static OlvoPe_HandleRecord* Create(const int32_t* config, int32_t capacity);

    void Clear();
    int32_t SetFrameResult(const OlvoPe_FaceList* faces);
    void Execute();
    int32_t GetResult(OlvoPe_FaceList* out) const;

    int32_t SetDirectionWindow(int32_t udMinimum, int32_t udMaximum, int32_t lrMinimum, int32_t lrMaximum);
    int32_t GetDirectionWindow(int32_t* udMinimum, int32_t* udMaximum, int32_t* lrMinimum, int32_t* lrMaximum) const;
    int32_t SetDirectionThreshold(int32_t threshold);
    int32_t GetDirectionThreshold(int32_t* threshold) const;
    int32_t SetFrameCount(int32_t count);
    int32_t GetFrameCount(int32_t* count) const;

    bool Enabled(int entry) const { return config[entry] == 1; }

    std::unique_ptr<int32_t[]> buffer;
    int32_t capacity = 0;
    int32_t udMin = -15;
    int32_t udMax = 20;
    int32_t lrMin = -30;
    int32_t lrMax = 30;
    int32_t directionThreshold = 300;
    int32_t frameCount = 5;
    int32_t inputCount = 0;
    int32_t* inputRows = nullptr;
    Frame history[OLVOPE_HISTORY_FRAMES] = {};  // frame 0 the newest
    int32_t outputCount = 0;
    int32_t* outputRows = nullptr;
    int32_t config[OLVOPE_CONFIG_ENTRIES] = {};

private:
    void StabiliseFace(int32_t face);
};
