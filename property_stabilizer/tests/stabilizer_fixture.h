/*
 * Test helpers that own one stabilizer handle for their lifetime and build face inputs field by
 * field. Stabilizer::Step makes the three calls a frame needs, in order: SetFrameResult, then
 * Execute, then GetResult. Set and Result expose the first and last call alone, so a test can run
 * Execute again on a stored frame or read a result without executing. Face starts from a row that
 * passes the default direction gate with every property unavailable, and its chained setters fill
 * in only what a test needs.
 */
#pragma once
// A handle that deletes itself and faces built by name, for the stabilizer tests.
#include "olvope.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

namespace olvope_test {

// Marks a field as unavailable; rows carrying it are treated as having no value for that field.
constexpr int32_t NA = OLVOPE_NOT_AVAILABLE;

constexpr std::initializer_list<int> kAllProperties = {
    OLVOPE_CONFIG_GENDER, OLVOPE_CONFIG_AGE,       OLVOPE_CONFIG_VALIDATION, OLVOPE_CONFIG_EXPRESSION,
    OLVOPE_CONFIG_GAZE,   OLVOPE_CONFIG_DIRECTION, OLVOPE_CONFIG_BLINK};

// Each listed entry is set to 1 and every other entry stays 0. Each entry must be below
// OLVOPE_CONFIG_ENTRIES, because it is used as an array index without a check.
inline std::array<int32_t, OLVOPE_CONFIG_ENTRIES> ConfigWith(std::initializer_list<int> enabled)
{
    std::array<int32_t, OLVOPE_CONFIG_ENTRIES> config{};
    for (int entry : enabled)
        config[entry] = 1;
    return config;
}

// A face looking straight at the camera with a confident direction estimate and no property available.
struct Face : OlvoPe_FaceInput {
    // Yaw, pitch and roll of 0 with a direction confidence of 900 pass the default gate. Every
    // property value and confidence, the five expression scores and the degree start unavailable,
    // so a bare Face adds nothing to any property mean or vote.
    explicit Face(int32_t tracking)
        : OlvoPe_FaceInput{0, tracking, 0, 0, 0, 900, NA, NA, NA, NA, NA, NA, NA, NA, NA, NA, {NA, NA, NA, NA, NA}, NA}
    {
    }
    Face& Index(int32_t value)
    {
        index = value;
        return *this;
    }
    Face& Direction(int32_t y, int32_t p, int32_t r, int32_t confidence)
    {
        yaw = y;
        pitch = p;
        roll = r;
        directionConfidence = confidence;
        return *this;
    }
    Face& Age(int32_t value, int32_t confidence)
    {
        age = value;
        ageConfidence = confidence;
        return *this;
    }
    Face& Gender(int32_t value, int32_t confidence)
    {
        gender = value;
        genderConfidence = confidence;
        return *this;
    }
    Face& Gaze(int32_t leftRight, int32_t upDown)
    {
        gazeLeftRight = leftRight;
        gazeUpDown = upDown;
        return *this;
    }
    Face& Blink(int32_t left, int32_t right)
    {
        blinkLeft = left;
        blinkRight = right;
        return *this;
    }
    Face& Expression(std::array<int32_t, 5> scores, int32_t degree)
    {
        for (int j = 0; j < 5; ++j)
            expressionScores[j] = scores[j];
        expressionDegree = degree;
        return *this;
    }
};

class Stabilizer {
public:
    // Unless a test asks for less, the handle is created with room for the largest frame the
    // library allows.
    explicit Stabilizer(std::initializer_list<int> enabled, int32_t capacity = OLVOPE_MAX_CAPACITY)
        : handle_(OlvoPe_CreateHandle(ConfigWith(enabled).data(), capacity))
    {
    }
    ~Stabilizer() { OlvoPe_DeleteHandle(handle_); }
    // Copying is deleted so that each handle is released exactly once, by the destructor.
    Stabilizer(const Stabilizer&) = delete;
    Stabilizer& operator=(const Stabilizer&) = delete;

    OlvoPe_Handle get() const { return handle_; }

    int32_t Set(const std::vector<OlvoPe_FaceInput>& faces) const
    {
        OlvoPe_FaceList list{};
        list.count = static_cast<int32_t>(faces.size());
        list.inputs = faces.data();
        return OlvoPe_SetFrameResult(handle_, &list);
    }

    std::vector<OlvoPe_FaceOutput> Result() const
    {
        // The vector is sized for the maximum capacity before the call; GetResult sets list.count,
        // and the vector is then cut down to that many rows.
        std::vector<OlvoPe_FaceOutput> faces(OLVOPE_MAX_CAPACITY);
        OlvoPe_FaceList list{};
        list.outputs = faces.data();
        EXPECT_EQ(OlvoPe_GetResult(handle_, &list), OLVOPE_OK);
        faces.resize(static_cast<size_t>(list.count));
        return faces;
    }

    // One frame: store, execute, read.
    std::vector<OlvoPe_FaceOutput> Step(const std::vector<OlvoPe_FaceInput>& faces) const
    {
        EXPECT_EQ(Set(faces), OLVOPE_OK);
        EXPECT_EQ(OlvoPe_Execute(handle_), OLVOPE_OK);
        return Result();
    }

private:
    OlvoPe_Handle handle_;
};

}  // namespace olvope_test
