#pragma once
// Whether a demultiplexed frame may be decoded: only while the pictures it refers to were. After a gap in
// the frame numbers, or a lost group of pictures whose numbers line up again, frames are skipped up to the
// next one numbered 0.
#include <cstdint>

// What the stream lost since the previous frame, as the read callback marks it.
enum : uint8_t {
    TARN_FRAME_AFTER_LOSS = 1,  // blocks never came, were refused, or an object or frame was dropped
};

struct tarn_frame_num_check {
    // Whether a frame numbered n (-1 for none) at `stamp` on the packet manager's time line, with the marks
    // of its bytes, is to be decoded.
    bool accept(int32_t n, uint32_t stamp, uint8_t marks);

    // The frame interval: the median of the last gaps between frames with a slice; 0 while none is known.
    uint32_t interval() const;

    static constexpr int kGaps = 9;
    // The most frames the 4-bit frame number counts before it wraps.
    static constexpr int32_t kNumberedFrames = 16;

    bool expected_known = false;
    int32_t expected = 0;
    bool skip_next_i_frame = false;
    uint8_t marks_pending = 0;  // of the frames without a slice since the last frame with one
    bool stamp_known = false;
    uint32_t last_stamp = 0;  // of the last frame with a slice
    int32_t last_number = -1;
    uint32_t gaps[kGaps] = {};
    int gap_count = 0, gap_next = 0;
    // The shortest group of pictures seen whole without a loss, in frames; the wrap while none is.
    int32_t group_frames = kNumberedFrames;
    bool group_known = false;
    bool group_clean = false;  // the group in progress began with number 0 and lost nothing

private:
    bool group_lost(uint32_t stamp, uint8_t marks) const;
    void note_slice(int32_t n, uint32_t stamp, uint8_t marks);
};
