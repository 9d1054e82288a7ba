// The stabilisation step, frame by frame through the exported functions.
#include "stabilizer_fixture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace olvope_test;

// Expects the frame to yield exactly one face. On an empty list it returns a zero-initialised
// output, so the caller's checks still run instead of indexing past the end.
OlvoPe_FaceOutput Only(const std::vector<OlvoPe_FaceOutput>& faces)
{
    EXPECT_EQ(faces.size(), 1u);
    return faces.empty() ? OlvoPe_FaceOutput{} : faces[0];
}

// Age is the truncated mean of the candidate ages: 30, then (30+34)/2 = 32, then 102/3 = 34, then
// 142/4 = 35. Gender is 1 only on a strict majority, such as 2 of 3 or 3 of 4. Status reads 0
// while rows are collected, 1 on the fourth row, and 2 while the same id keeps arriving. A held
// row keeps the settled values even when its own values differ or are unavailable.
TEST(OlvoPeSettle, AgeAndGenderSettleAfterFrameCountMinusOneRowsAndHoldWhileTracked)
{
    const struct {
        Face face;
        int32_t ageStatus, ageLevel, age;
        int32_t genderStatus, genderLevel, gender;
    } frames[] = {
        {Face(9).Age(30, 240).Gender(1, 800), 0, -1, 30, 0, -1, 1},
        {Face(9).Age(34, 260).Gender(0, 800), 0, -1, 32, 0, -1, 0},  // vote 1 of 2: not more than half
        {Face(9).Age(38, 500).Gender(1, 800), 0, -1, 34, 0, -1, 1},
        // Four rows with the default frame count of 5: settled; confidences average to 500 and 787.
        {Face(9).Age(40, 1000).Gender(1, 750), 1, -1, 35, 1, -1, 1},
        // Held with the level of the settled confidence, although this row is no candidate.
        {Face(9).Age(70, 900).Gender(0, 900).Direction(0, 0, 0, 100), 2, 1, 35, 2, 2, 1},
        {Face(9), 2, 1, 35, 2, 2, 1},
    };
    // The settled confidence 500 falls in the bucket from 500 to 749 (level 1), and 787 falls in
    // the bucket from 750 up (level 2). Until a hold begins, each level reads -1.
    Stabilizer stabilizer({OLVOPE_CONFIG_AGE, OLVOPE_CONFIG_GENDER});
    int frame = 0;
    for (const auto& f : frames) {
        SCOPED_TRACE(++frame);
        // Each frame carries only face 9, so the face is present in every consecutive frame, which
        // is what lets the hold continue.
        const OlvoPe_FaceOutput out = Only(stabilizer.Step({f.face}));
        EXPECT_EQ(out.trackingId, 9);
        EXPECT_EQ(out.ageStatus, f.ageStatus);
        EXPECT_EQ(out.ageLevel, f.ageLevel);
        EXPECT_EQ(out.age, f.age);
        EXPECT_EQ(out.genderStatus, f.genderStatus);
        EXPECT_EQ(out.genderLevel, f.genderLevel);
        EXPECT_EQ(out.gender, f.gender);
    }
}

// With a frame count of 1, the first candidate row settles at once (status 1, level -1). The next
// row is held with the first row's values, and its level buckets the settled confidence: below 250
// gives -1, 250 to 499 gives 0, 500 to 749 gives 1, and 750 and up gives 2. Each bound is
// inclusive at its lower end.
TEST(OlvoPeSettle, FrameCountOneSettlesOnTheFirstRowAndHeldLevelsBucketTheConfidence)
{
    const struct {
        int32_t confidence, level;
    } cases[] = {{0, -1}, {249, -1}, {250, 0}, {499, 0}, {500, 1}, {749, 1}, {750, 2}, {1000, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.confidence);
        Stabilizer stabilizer({OLVOPE_CONFIG_AGE, OLVOPE_CONFIG_GENDER});
        ASSERT_EQ(OlvoPe_SetFrameCount(stabilizer.get(), 1), OLVOPE_OK);
        const OlvoPe_FaceOutput first = Only(stabilizer.Step({Face(3).Age(20, c.confidence).Gender(0, c.confidence)}));
        EXPECT_EQ(first.ageStatus, 1);
        EXPECT_EQ(first.genderStatus, 1);
        EXPECT_EQ(first.ageLevel, -1);
        // The new values 60 and 1 and their confidence of 900 are ignored while the row is held.
        // The level still comes from the first row's confidence.
        const OlvoPe_FaceOutput held = Only(stabilizer.Step({Face(3).Age(60, 900).Gender(1, 900)}));
        EXPECT_EQ(held.ageStatus, 2);
        EXPECT_EQ(held.age, 20);
        EXPECT_EQ(held.ageLevel, c.level);
        EXPECT_EQ(held.genderStatus, 2);
        EXPECT_EQ(held.gender, 0);
        EXPECT_EQ(held.genderLevel, c.level);
    }
}

TEST(OlvoPeSettle, AFaceMissingForOneFrameStartsAFreshCollection)
{
    Stabilizer stabilizer({OLVOPE_CONFIG_AGE});
    for (int i = 0; i < 4; ++i)
        stabilizer.Step({Face(5).Age(40, 800)});
    // Four rows settle at status 1, so the fifth consecutive row is held.
    EXPECT_EQ(Only(stabilizer.Step({Face(5).Age(40, 800)})).ageStatus, 2);

    // Face 6 is alone in this frame. Face 5 is absent, which ends its hold.
    const OlvoPe_FaceOutput other = Only(stabilizer.Step({Face(6).Age(10, 800)}));
    EXPECT_EQ(other.trackingId, 6);
    EXPECT_EQ(other.ageStatus, 0);

    // Back: no hold (that would say 40 with level 2) but a mean over every candidate row, the new one
    // among five older rows of 40.
    const OlvoPe_FaceOutput back = Only(stabilizer.Step({Face(5).Age(16, 800)}));
    EXPECT_EQ(back.ageStatus, 1);
    EXPECT_EQ(back.ageLevel, -1);
    // (5 x 40 + 16) / 6 = 216 / 6 = 36. Six candidate rows reach the four needed, so the face
    // settles again with status 1 instead of being held.
    EXPECT_EQ(back.age, 36);
}

// By default a row is a candidate only when yaw lies strictly between -30 and 30, pitch lies
// strictly between -15 and 20, and the direction confidence is above 300. An unavailable pitch or
// confidence fails the gate. Status -1 means the id has no candidate row at all.
TEST(OlvoPeCandidates, DirectionGateAndThresholdAreStrict)
{
    const struct {
        const char* what;
        Face face;
        int32_t status;
    } defaults[] = {
        {"straight", Face(1), 0},
        {"yaw 29", Face(1).Direction(29, 0, 0, 900), 0},
        {"yaw 30, the left-right maximum", Face(1).Direction(30, 0, 0, 900), -1},
        {"yaw -29", Face(1).Direction(-29, 0, 0, 900), 0},
        {"yaw -30, the left-right minimum", Face(1).Direction(-30, 0, 0, 900), -1},
        {"pitch 19", Face(1).Direction(0, 19, 0, 900), 0},
        {"pitch 20, the up-down maximum", Face(1).Direction(0, 20, 0, 900), -1},
        {"pitch -14", Face(1).Direction(0, -14, 0, 900), 0},
        {"pitch -15, the up-down minimum", Face(1).Direction(0, -15, 0, 900), -1},
        {"pitch not available", Face(1).Direction(0, -256, 0, 900), -1},
        {"confidence 301", Face(1).Direction(0, 0, 0, 301), 0},
        {"confidence 300, the threshold", Face(1).Direction(0, 0, 0, 300), -1},
        {"confidence not available", Face(1).Direction(0, 0, 0, NA), -1},
    };
    for (const auto& c : defaults) {
        SCOPED_TRACE(c.what);
        Stabilizer stabilizer({OLVOPE_CONFIG_DIRECTION, OLVOPE_CONFIG_AGE});
        Face face = c.face;
        // An available age is added so that the age status shows the same gate. With one row and
        // the default frame count, a passing row reads 0.
        face.Age(30, 600);
        const OlvoPe_FaceOutput out = Only(stabilizer.Step({face}));
        EXPECT_EQ(out.directionStatus, c.status);
        EXPECT_EQ(out.ageStatus, c.status);  // the gate holds for every property
    }

    const struct {
        const char* what;
        Face face;
        int32_t status;
    } changed[] = {
        {"yaw 9", Face(1).Direction(9, 0, 0, 900), 0},
        {"yaw 10", Face(1).Direction(10, 0, 0, 900), -1},
        {"pitch -4", Face(1).Direction(0, -4, 0, 900), 0},
        {"pitch -5", Face(1).Direction(0, -5, 0, 900), -1},
        {"confidence 501", Face(1).Direction(0, 0, 0, 501), 0},
        {"confidence 500", Face(1).Direction(0, 0, 0, 500), -1},
        {"negative index", Face(1).Index(-1), -1},
    };
    for (const auto& c : changed) {
        SCOPED_TRACE(c.what);
        Stabilizer stabilizer({OLVOPE_CONFIG_DIRECTION});
        // The arguments run up-down minimum, up-down maximum, left-right minimum, left-right
        // maximum. Pitch must therefore lie strictly within -5..5 and yaw strictly within -10..10;
        // the bounds stay exclusive after the change.
        ASSERT_EQ(OlvoPe_SetDirectionWindow(stabilizer.get(), -5, 5, -10, 10), OLVOPE_OK);
        // The confidence must now exceed 500, so 500 itself fails.
        ASSERT_EQ(OlvoPe_SetDirectionThreshold(stabilizer.get(), 500), OLVOPE_OK);
        // A negative index also rules the row out, whatever its direction.
        EXPECT_EQ(Only(stabilizer.Step({c.face})).directionStatus, c.status);
    }
}

// Means use integer division, so negative sums truncate toward zero: -15 / 2 gives -7, where a
// floor would give -8. Roll is averaged only over rows whose roll is known.
TEST(OlvoPeMeans, TruncateTowardZeroAndLeaveUnknownRollsOut)
{
    Stabilizer stabilizer({OLVOPE_CONFIG_DIRECTION});
    OlvoPe_FaceOutput out = Only(stabilizer.Step({Face(4).Direction(-7, 3, -256, 900)}));
    EXPECT_EQ(out.directionStatus, 0);
    EXPECT_EQ(out.directionUnused, -1);
    EXPECT_EQ(out.roll, -256);  // no known roll yet

    out = Only(stabilizer.Step({Face(4).Direction(-8, 4, 11, 900)}));
    // (-7 + -8) / 2 = -7 and (3 + 4) / 2 = 3. The first row's unknown roll is left out, so roll is
    // 11 alone.
    EXPECT_EQ(out.yaw, -7);
    EXPECT_EQ(out.pitch, 3);
    EXPECT_EQ(out.roll, 11);

    out = Only(stabilizer.Step({Face(4).Direction(-8, -12, -1, 900)}));
    EXPECT_EQ(out.yaw, -7);    // -23 / 3
    EXPECT_EQ(out.pitch, -1);  // -5 / 3
    // (11 + -1) / 2 = 5, taken over the two known rolls among three rows.
    EXPECT_EQ(out.roll, 5);

    out = Only(stabilizer.Step({Face(9).Direction(1, 1, -256, 900).Index(-1)}));  // no candidate at all
    EXPECT_EQ(out.directionStatus, -1);
    // With no candidate row, the status is -1 and roll reads 0. That differs from the -256
    // reported when candidates exist but none of them has a known roll.
    EXPECT_EQ(out.roll, 0);
}

// Unavailable gender rows are not candidates: {1, NA, NA} is one vote for 1, and {0, NA, 1, 1} is
// 2 of 3. An even split such as {1, 0, 1, 0} gives 0. A history holding only NA rows gives status
// -1 and gender 0.
TEST(OlvoPeVotes, GenderIsOneOnlyWhenMoreThanHalfTheCandidatesSayOne)
{
    const struct {
        std::vector<int32_t> genders;  // one frame each; -128 rows are no candidates
        int32_t status, gender;
    } cases[] = {
        {{1, 1, 0}, 0, 1}, {{1, 0}, 0, 0}, {{1, 0, 1, 0}, 0, 0}, {{1}, 0, 1},
        {{0}, 0, 0},       {{NA}, -1, 0},  {{1, NA, NA}, 0, 1},  {{0, NA, 1, 1}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.genders));
        Stabilizer stabilizer({OLVOPE_CONFIG_GENDER});
        // A frame count of 20 keeps every case still collecting (status 0). The gender shown is
        // therefore the running vote, and the level stays -1.
        ASSERT_EQ(OlvoPe_SetFrameCount(stabilizer.get(), 20), OLVOPE_OK);
        OlvoPe_FaceOutput out{};
        for (int32_t g : c.genders)
            out = Only(stabilizer.Step({Face(2).Gender(g, g == NA ? NA : 600)}));
        EXPECT_EQ(out.genderStatus, c.status);
        EXPECT_EQ(out.genderLevel, -1);
        EXPECT_EQ(out.gender, c.gender);
    }
}

// Each candidate row picks one class from its five scores, and then the rows vote. Per row, equal
// top scores give the earliest class ({0, 50, 50, NA, 10} picks 1). Rows whose scores are all zero
// or unavailable give class 0, and so does {NA, 0, 0, 0, 0}, while {NA, 0, 0, 0, 7} gives 4. A row
// whose degree is unavailable is not a candidate. Tied vote counts keep the earlier class.
TEST(OlvoPeVotes, ExpressionIsTheClassMostOftenOnTopEarlierClassesWinningTies)
{
    struct Row {
        std::array<int32_t, 5> scores;
        int32_t degree;
    };
    const struct {
        const char* what;
        std::vector<Row> rows;  // one frame each
        int32_t status, expression;
    } cases[] = {
        {"equal top scores keep the earlier class", {{{0, 50, 50, NA, 10}, 0}}, 0, 1},
        {"no score available", {{{NA, NA, NA, NA, NA}, 0}}, 0, 0},
        {"first score leads", {{{60, 10, 20, 30, 40}, 5}}, 0, 0},
        {"all zero", {{{0, 0, 0, 0, 0}, 5}}, 0, 0},
        {"unknown first score, later class leads", {{{NA, 0, 0, 0, 7}, 5}}, 0, 4},
        {"unknown first score, zeros elsewhere", {{{NA, 0, 0, 0, 0}, 5}}, 0, 0},
        {"no degree: no candidate", {{{0, 0, 90, 0, 0}, NA}}, -1, 0},
        {"rows without degree do not vote",
         {{{0, 0, 0, 90, 0}, NA}, {{0, 0, 0, 90, 0}, NA}, {{0, 80, 0, 0, 0}, 10}},
         0,
         1},
        {"tied votes keep the earlier class", {{{0, 0, 9, 0, 0}, 1}, {{0, 9, 0, 0, 0}, 1}}, 0, 1},
        {"majority", {{{0, 0, 0, 9, 0}, 1}, {{40, 0, 0, 0, 0}, 1}, {{0, 0, 0, 9, 0}, 1}}, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only expression is enabled and the default frame count applies, so up to three rows the
        // status stays 0.
        Stabilizer stabilizer({OLVOPE_CONFIG_EXPRESSION});
        OlvoPe_FaceOutput out{};
        for (const Row& row : c.rows)
            out = Only(stabilizer.Step({Face(2).Expression(row.scores, row.degree)}));
        EXPECT_EQ(out.expressionStatus, c.status);
        // The unused slot reads -1 in every case, including when there is no candidate.
        EXPECT_EQ(out.expressionUnused, -1);
        EXPECT_EQ(out.expression, c.expression);
    }
}

TEST(OlvoPeMeans, GazeComesOutUpDownFirstAndBlinkLeftDecidesItsStatus)
{
    const struct {
        int32_t leftRight, upDown;
        int32_t status, outUpDown, outLeftRight;
    } gaze[] = {{10, -5, 0, -5, 10}, {NA, 5, -1, 5, 0}, {20, NA, 0, 0, 20}};
    // An unavailable left-right value makes the row no candidate (status -1). An unavailable
    // up-down value alone still lets the row count, and its output is 0. The output lists up-down
    // before left-right.
    for (const auto& c : gaze) {
        Stabilizer stabilizer({OLVOPE_CONFIG_GAZE});
        const OlvoPe_FaceOutput out = Only(stabilizer.Step({Face(1).Gaze(c.leftRight, c.upDown)}));
        EXPECT_EQ(out.gazeStatus, c.status) << c.leftRight << "/" << c.upDown;
        EXPECT_EQ(out.gazeUnused, -1);
        EXPECT_EQ(out.gazeUpDown, c.outUpDown);
        EXPECT_EQ(out.gazeLeftRight, c.outLeftRight);
    }

    const struct {
        int32_t left, right;
        int32_t status, outLeft, outRight;
    } blink[] = {{500, 300, 0, 500, 300}, {NA, 300, -1, 0, 300}, {20, NA, 0, 20, 0}};
    // The left eye decides blink status: an unavailable left gives -1, while an unavailable right
    // only makes the right output 0.
    for (const auto& c : blink) {
        Stabilizer stabilizer({OLVOPE_CONFIG_BLINK});
        const OlvoPe_FaceOutput out = Only(stabilizer.Step({Face(1).Blink(c.left, c.right)}));
        EXPECT_EQ(out.blinkStatus, c.status) << c.left << "/" << c.right;
        EXPECT_EQ(out.blinkLeft, c.outLeft);
        EXPECT_EQ(out.blinkRight, c.outRight);
    }
}

TEST(OlvoPeCandidates, EachCollectionTakesTheFirstTwentyRows)
{
    // One tracking id 25 times in a frame: rows 21 to 25 would pull every mean up.
    std::vector<OlvoPe_FaceInput> frame;
    for (int i = 0; i < 25; ++i)
        frame.push_back(i < 20 ? Face(3).Age(10, 500).Blink(100, 100) : Face(3).Age(70, 500).Blink(1000, 1000));
    Stabilizer stabilizer({OLVOPE_CONFIG_AGE, OLVOPE_CONFIG_BLINK});
    ASSERT_EQ(OlvoPe_SetFrameCount(stabilizer.get(), 20), OLVOPE_OK);
    const auto out = stabilizer.Step(frame);
    // Every input row gets an output row, including those past the twentieth.
    ASSERT_EQ(out.size(), 25u);
    EXPECT_EQ(out[0].ageStatus, 1);  // 20 rows >= 19
    // Had rows 21 to 25 been counted, the mean would be (20 x 10 + 5 x 70) / 25 = 22.
    EXPECT_EQ(out[0].age, 10);
    EXPECT_EQ(out[0].blinkLeft, 100);

    // Unknown blinks do not use up the twenty: later rows fill in.
    frame.assign(30, Face(3).Blink(NA, NA));
    // Rows 0 to 9 have both blinks unknown. Rows 10 to 24 give a left blink of 200 and rows 25 to
    // 29 a left blink of 900, each with the right blink unknown.
    for (int i = 10; i < 30; ++i)
        frame[i] = Face(3).Blink(i < 25 ? 200 : 900, NA);
    Stabilizer blinkOnly({OLVOPE_CONFIG_BLINK});
    // The twenty candidates are rows 10 to 29: (3000 + 4500) / 20 = 375. A known right blink is
    // not required.
    EXPECT_EQ(blinkOnly.Step(frame)[0].blinkLeft, (15 * 200 + 5 * 900) / 20);
}

TEST(OlvoPeCandidates, HistoryKeepsTheLastTwentyFrames)
{
    Stabilizer stabilizer({OLVOPE_CONFIG_BLINK});
    EXPECT_EQ(Only(stabilizer.Step({Face(1).Blink(1000, 1000)})).blinkLeft, 1000);
    for (int i = 0; i < 19; ++i)
        stabilizer.Step({Face(1).Blink(100, 100)});
    // (1000 + 19 x 100) / 20 = 145, since all twenty frames are still in the history.
    EXPECT_EQ(Only(stabilizer.Result()).blinkLeft, (1000 + 19 * 100) / 20);
    // The twenty-first frame pushes the oldest row, the 1000, out of the history, leaving only
    // rows of 100.
    EXPECT_EQ(Only(stabilizer.Step({Face(1).Blink(100, 100)})).blinkLeft, 100);
}

TEST(OlvoPeCandidates, RowsPastAFramesFaceCountAreNeverRead)
{
    // A capacity of 2 lets a frame carry two faces. Face 1 sits in the second slot with blinks of
    // 1000.
    Stabilizer stabilizer({OLVOPE_CONFIG_BLINK}, 2);
    for (int i = 0; i < OLVOPE_HISTORY_FRAMES; ++i)
        stabilizer.Step({Face(2), Face(1).Blink(1000, 1000)});
    // Twenty smaller frames push every two-face frame out of the history.
    OlvoPe_FaceOutput out{};
    for (int i = 0; i < OLVOPE_HISTORY_FRAMES; ++i)
        out = Only(stabilizer.Step({Face(1).Blink(100, 100)}));
    // Only 100 is expected: whatever the second slot held during the two-face frames contributes
    // nothing once every stored frame has a count of one.
    EXPECT_EQ(out.blinkLeft, 100);
    EXPECT_EQ(out.blinkRight, 100);
}

TEST(OlvoPeCandidates, InterleavedFacesKeepTheirOwnRowsAndFrameOrder)
{
    const struct {
        std::vector<OlvoPe_FaceInput> faces;
        std::vector<std::array<int32_t, 3>> expected;  // tracking id, age status, age
    } frames[] = {
        {{Face(1).Age(20, 500), Face(2).Age(60, 500)}, {{1, 0, 20}, {2, 0, 60}}},
        {{Face(2).Age(62, 500), Face(1).Age(22, 500)}, {{2, 0, 61}, {1, 0, 21}}},
        {{Face(1).Age(24, 500)}, {{1, 0, 22}}},
        // Face 1 settles with its fourth row; face 2 was away a frame and has three rows.
        {{Face(2).Age(64, 500), Face(1).Age(26, 500)}, {{2, 0, 62}, {1, 1, 23}}},
        {{Face(1).Age(0, 500), Face(2).Age(0, 500)}, {{1, 2, 23}, {2, 1, 46}}},
    };
    Stabilizer stabilizer({OLVOPE_CONFIG_AGE});
    int frame = 0;
    for (const auto& f : frames) {
        SCOPED_TRACE(++frame);
        // Outputs follow the input order, and each id uses only its own rows. Face 2: (60 + 62) /
        // 2 = 61, then 186 / 3 = 62, then 186 / 4 = 46 with status 1. Face 1: 66 / 3 = 22, then 92
        // / 4 = 23 as it settles, then held at 23 although the new age is 0.
        const auto out = stabilizer.Step(f.faces);
        ASSERT_EQ(out.size(), f.expected.size());
        for (size_t k = 0; k < out.size(); ++k) {
            EXPECT_EQ(out[k].trackingId, f.expected[k][0]);
            EXPECT_EQ(out[k].ageStatus, f.expected[k][1]);
            EXPECT_EQ(out[k].age, f.expected[k][2]);
        }
    }
}

TEST(OlvoPeExecute, WithoutNewInputEntersTheSameFrameAgain)
{
    Stabilizer stabilizer({OLVOPE_CONFIG_AGE});
    ASSERT_EQ(stabilizer.Set({Face(8).Age(33, 700)}), OLVOPE_OK);
    // Each Execute without a new SetFrameResult adds the stored frame again. Statuses therefore
    // read 0, 0, 0, then 1 on the fourth row (default frame count 5), then 2 while held.
    const int32_t statuses[] = {0, 0, 0, 1, 2, 2};
    for (int32_t status : statuses) {
        ASSERT_EQ(OlvoPe_Execute(stabilizer.get()), OLVOPE_OK);
        const OlvoPe_FaceOutput out = Only(stabilizer.Result());
        EXPECT_EQ(out.ageStatus, status);
        EXPECT_EQ(out.age, 33);
    }
}

TEST(OlvoPeExecute, StatusesGivenByTheCallerAreIgnored)
{
    Stabilizer stabilizer({OLVOPE_CONFIG_AGE, OLVOPE_CONFIG_GENDER});
    Face face = Face(6).Age(20, 900).Gender(1, 900);
    // Status fields in the input are not read. After two rows both statuses are 0, as for any
    // fresh face under the default frame count.
    face.ageStatus = 1;
    face.genderStatus = 2;
    stabilizer.Step({face});
    const OlvoPe_FaceOutput out = Only(stabilizer.Step({face}));
    EXPECT_EQ(out.ageStatus, 0);
    EXPECT_EQ(out.genderStatus, 0);
}

TEST(OlvoPeExecute, BeforeAnyFrameReportsNoFace)
{
    Stabilizer stabilizer(kAllProperties);
    // With no frame stored, Execute still succeeds and the result has a count of 0.
    ASSERT_EQ(OlvoPe_Execute(stabilizer.get()), OLVOPE_OK);
    EXPECT_TRUE(stabilizer.Result().empty());
}

TEST(OlvoPeClear, ForgetsTheHistoryAndKeepsSettingsAndPendingInput)
{
    Stabilizer stabilizer({OLVOPE_CONFIG_AGE});
    OlvoPe_Handle h = stabilizer.get();
    ASSERT_EQ(OlvoPe_SetDirectionWindow(h, -20, 25, -40, 40), OLVOPE_OK);
    ASSERT_EQ(OlvoPe_SetDirectionThreshold(h, 100), OLVOPE_OK);
    // A frame count of 3 settles on the second row and holds from the third.
    ASSERT_EQ(OlvoPe_SetFrameCount(h, 3), OLVOPE_OK);
    const Face face = Face(4).Direction(35, 22, 0, 150).Age(50, 600);  // a candidate under these settings only
    stabilizer.Step({face});
    EXPECT_EQ(Only(stabilizer.Step({face})).ageStatus, 1);
    EXPECT_EQ(Only(stabilizer.Step({face})).ageStatus, 2);

    ASSERT_EQ(OlvoPe_Clear(h), OLVOPE_OK);
    int32_t udMin, udMax, lrMin, lrMax, threshold, frameCount;
    ASSERT_EQ(OlvoPe_GetDirectionWindow(h, &udMin, &udMax, &lrMin, &lrMax), OLVOPE_OK);
    ASSERT_EQ(OlvoPe_GetDirectionThreshold(h, &threshold), OLVOPE_OK);
    ASSERT_EQ(OlvoPe_GetFrameCount(h, &frameCount), OLVOPE_OK);
    EXPECT_EQ((std::array{udMin, udMax, lrMin, lrMax, threshold, frameCount}), (std::array{-20, 25, -40, 40, 100, 3}));

    // No SetFrameResult has been made since Clear, so Execute takes the frame still pending from
    // the last Step.
    ASSERT_EQ(OlvoPe_Execute(h), OLVOPE_OK);
    const OlvoPe_FaceOutput fresh = Only(stabilizer.Result());
    EXPECT_EQ(fresh.ageStatus, 0);  // one row again, not held
    EXPECT_EQ(fresh.age, 50);
}

TEST(OlvoPeExecute, NeverWritesTheOutputSlotsOfDisabledProperties)
{
    const Face face = Face(77)
                          .Direction(5, 5, 5, 900)
                          .Age(30, 600)
                          .Gender(1, 600)
                          .Gaze(3, 3)
                          .Blink(9, 9)
                          .Expression({0, 90, 0, 0, 0}, 1);
    auto run = [&face](std::initializer_list<int> enabled) {
        Stabilizer stabilizer(enabled);
        // With a frame count of 1, each status reads 1 on the first row, so every written status
        // slot differs from the zero fill.
        EXPECT_EQ(OlvoPe_SetFrameCount(stabilizer.get(), 1), OLVOPE_OK);
        std::array<int32_t, 22> slots;
        const OlvoPe_FaceOutput out = Only(stabilizer.Step({face}));
        // The output row is read as 22 int32 slots in declaration order; slot 0 is written under
        // every configuration.
        std::memcpy(slots.data(), &out, sizeof out);
        return slots;
    };
    // These are the reference values with every property enabled. Each case must match them on its
    // written slots and read 0 everywhere else.
    const std::array<int32_t, 22> everything = run(kAllProperties);

    // Age writes slots 4 to 6, gender 1 to 3, blink 19 to 21 and direction 14 to 18; expression
    // and gaze together write 7 to 13. The validation entry writes nothing beyond slot 0.
    const struct {
        std::initializer_list<int> enabled;
        std::vector<int> writtenSlots;
    } cases[] = {
        {{}, {0}},
        {{OLVOPE_CONFIG_VALIDATION}, {0}},
        {{OLVOPE_CONFIG_AGE}, {0, 4, 5, 6}},
        {{OLVOPE_CONFIG_GENDER, OLVOPE_CONFIG_BLINK}, {0, 1, 2, 3, 19, 20, 21}},
        {{OLVOPE_CONFIG_EXPRESSION, OLVOPE_CONFIG_GAZE}, {0, 7, 8, 9, 10, 11, 12, 13}},
        {{OLVOPE_CONFIG_DIRECTION}, {0, 14, 15, 16, 17, 18}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.writtenSlots));
        // The library's output rows start zero-filled; GetResult copies them whole.
        const std::array<int32_t, 22> slots = run(c.enabled);
        for (int slot = 0; slot < 22; ++slot) {
            const bool written = std::find(c.writtenSlots.begin(), c.writtenSlots.end(), slot) != c.writtenSlots.end();
            EXPECT_EQ(slots[slot], written ? everything[slot] : 0) << "slot " << slot;
        }
    }
}

}  // namespace
