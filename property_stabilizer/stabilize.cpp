// One stabilisation step: the history moves one frame older, the pending input becomes frame 0, and each
// face of frame 0 gets its properties averaged or voted over its candidate rows in the history.
#include "handle.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using namespace olvope;

constexpr int kMaxCandidates = 20;
constexpr int kStatusNone = -1;
constexpr int kStatusCurrent = 0;
constexpr int kStatusSettled = 1;
constexpr int kStatusHeld = 2;

int32_t Level(int32_t confidence)
{
    if (confidence < 250)
        return -1;
    if (confidence < 500)
        return 0;
    return confidence < 750 ? 1 : 2;
}

// Index of the highest of five values; -128 never wins, a value must beat 0 (or the first value) and
// equal values keep the earlier class.
int32_t TopClass(const int32_t* values)
{
    int32_t best = values[0] > 0 ? values[0] : 0;
    int32_t top = 0;
    for (int32_t j = 1; j < 5; ++j) {
        if (values[j] != OLVOPE_NOT_AVAILABLE && values[j] > best) {
            best = values[j];
            top = j;
        }
    }
    return top;
}

// The first rows (at most kMaxCandidates) of one collection.
struct Selection {
    std::array<const int32_t*, kMaxCandidates> rows;
    int32_t count = 0;

    int32_t Mean(int slot) const
    {
        int64_t sum = 0;
        for (int32_t i = 0; i < count; ++i)
            sum += rows[i][slot];
        return count == 0 ? 0 : static_cast<int32_t>(sum / count);
    }
    int32_t Status() const { return count > 0 ? kStatusCurrent : kStatusNone; }
};

// Rows of one tracked face taken while it looked at the camera with a confident direction estimate,
// frame 0 first, rows in order.
struct Candidates {
    std::array<const int32_t*, OLVOPE_HISTORY_FRAMES * OLVOPE_MAX_CAPACITY> rows;
    int32_t count = 0;

    Candidates(const OlvoPe_HandleRecord& handle, int32_t trackingId)
    {
        for (const OlvoPe_HandleRecord::Frame& frame : handle.history) {
            for (int32_t k = 0; k < frame.count; ++k) {
                const int32_t* row = frame.rows + k * kRowSlots;
                if (row[kTrackingId] == trackingId && row[kIndex] >= 0 &&
                    row[kDirectionConfidence] > handle.directionThreshold && handle.udMin < row[kPitch] &&
                    row[kPitch] < handle.udMax && handle.lrMin < row[kYaw] && row[kYaw] < handle.lrMax)
                    rows[count++] = row;
            }
        }
    }

    template <class Test>
    Selection Select(Test test) const
    {
        Selection selection;
        for (int32_t i = 0; i < count && selection.count < kMaxCandidates; ++i)
            if (test(rows[i]))
                selection.rows[selection.count++] = rows[i];
        return selection;
    }
    Selection SelectAvailable(int slot) const
    {
        return Select([slot](const int32_t* row) { return row[slot] != OLVOPE_NOT_AVAILABLE; });
    }
};

const int32_t* FindRow(const OlvoPe_HandleRecord::Frame& frame, int32_t trackingId)
{
    for (int32_t k = 0; k < frame.count; ++k)
        if (frame.rows[k * kRowSlots + kTrackingId] == trackingId)
            return frame.rows + k * kRowSlots;
    return nullptr;
}

// Age and gender: a value, its confidence and its status in consecutive row slots; status, level and
// value in consecutive output slots. A value settled in the previous frame is held and carried on into
// this frame's row; otherwise the candidates give a fresh estimate, which settles once frameCount - 1
// of them agree and is then written into this frame's row for the next step to hold.
enum class Combine { kMean, kVote };

void SettleOrHold(const Candidates& candidates, const int32_t* previous, int32_t frameCount, int valueSlot,
                  Combine combine, int32_t* row, int32_t* out)
{
    const int confidenceSlot = valueSlot + 1;
    const int statusSlot = valueSlot + 2;
    if (previous != nullptr && (previous[statusSlot] == kStatusSettled || previous[statusSlot] == kStatusHeld)) {
        out[0] = kStatusHeld;
        out[1] = Level(previous[confidenceSlot]);
        out[2] = previous[valueSlot];
        row[valueSlot] = previous[valueSlot];
        row[confidenceSlot] = previous[confidenceSlot];
        row[statusSlot] = kStatusHeld;
        return;
    }

    const Selection selection = candidates.Select([=](const int32_t* r) {
        return r[valueSlot] != OLVOPE_NOT_AVAILABLE && r[confidenceSlot] != OLVOPE_NOT_AVAILABLE;
    });
    int32_t value = selection.Mean(valueSlot);
    if (combine == Combine::kVote) {
        int64_t ones = 0;
        for (int32_t i = 0; i < selection.count; ++i)
            ones += selection.rows[i][valueSlot];
        value = 2 * ones > selection.count ? 1 : 0;  // more than half; 0 without candidates
    }
    int32_t status = kStatusNone;
    if (selection.count > 0)
        status = selection.count >= frameCount - 1 ? kStatusSettled : kStatusCurrent;

    out[0] = status;
    out[1] = -1;
    out[2] = value;
    row[statusSlot] = status;
    if (status == kStatusSettled) {
        row[valueSlot] = value;
        row[confidenceSlot] = selection.Mean(confidenceSlot);
    }
}

}  // namespace

void OlvoPe_HandleRecord::Execute()
{
    // The oldest frame's rows are reused for the newest.
    std::rotate(std::begin(history), std::end(history) - 1, std::end(history));
    Frame& now = history[0];
    now.count = inputCount;
    std::memcpy(now.rows, inputRows, sizeof(int32_t) * kRowSlots * static_cast<size_t>(inputCount));

    outputCount = now.count;
    for (int32_t k = 0; k < now.count; ++k)
        StabiliseFace(k);
}

void OlvoPe_HandleRecord::StabiliseFace(int32_t face)
{
    int32_t* row = history[0].rows + face * kRowSlots;
    int32_t* out = outputRows + face * kRowSlots;
    const int32_t trackingId = row[kTrackingId];
    out[kOutTrackingId] = trackingId;

    const Candidates candidates(*this, trackingId);
    const int32_t* previous = nullptr;
    if (Enabled(OLVOPE_CONFIG_AGE) || Enabled(OLVOPE_CONFIG_GENDER))
        previous = FindRow(history[1], trackingId);

    if (Enabled(OLVOPE_CONFIG_AGE))
        SettleOrHold(candidates, previous, frameCount, kAge, Combine::kMean, row, out + kOutAgeStatus);
    if (Enabled(OLVOPE_CONFIG_GENDER))
        SettleOrHold(candidates, previous, frameCount, kGender, Combine::kVote, row, out + kOutGenderStatus);

    if (Enabled(OLVOPE_CONFIG_GAZE)) {
        const Selection leftRight = candidates.SelectAvailable(kGazeLeftRight);
        const Selection upDown = candidates.SelectAvailable(kGazeUpDown);
        int32_t* gaze = out + kOutGazeStatus;
        gaze[0] = leftRight.Status();
        gaze[1] = -1;
        gaze[2] = upDown.Mean(kGazeUpDown);
        gaze[3] = leftRight.Mean(kGazeLeftRight);
    }

    if (Enabled(OLVOPE_CONFIG_EXPRESSION)) {
        const Selection selection = candidates.SelectAvailable(kExpressionDegree);
        int32_t votes[5] = {};
        for (int32_t i = 0; i < selection.count; ++i)
            ++votes[TopClass(selection.rows[i] + kExpressionScore0)];
        int32_t* expression = out + kOutExpressionStatus;
        expression[0] = selection.Status();
        expression[1] = -1;
        expression[2] = TopClass(votes);
    }

    if (Enabled(OLVOPE_CONFIG_BLINK)) {
        const Selection left = candidates.SelectAvailable(kBlinkLeft);
        const Selection right = candidates.SelectAvailable(kBlinkRight);
        int32_t* blink = out + kOutBlinkStatus;
        blink[0] = left.Status();
        blink[1] = left.Mean(kBlinkLeft);
        blink[2] = right.Mean(kBlinkRight);
    }

    if (Enabled(OLVOPE_CONFIG_DIRECTION)) {
        const Selection all = candidates.Select([](const int32_t*) { return true; });
        // An unknown roll is a marker, not an angle: it would drag the mean far off.
        const Selection rolls =
            candidates.Select([](const int32_t* r) { return r[kRoll] != OLVOPE_ANGLE_NOT_AVAILABLE; });
        int32_t* direction = out + kOutDirectionStatus;
        direction[0] = all.Status();
        direction[1] = -1;
        direction[2] = all.Mean(kYaw);
        direction[3] = all.Mean(kPitch);
        // Candidates none of which knows its roll have no roll to report either.
        direction[4] = all.count > 0 && rolls.count == 0 ? OLVOPE_ANGLE_NOT_AVAILABLE : rolls.Mean(kRoll);
    }
}
