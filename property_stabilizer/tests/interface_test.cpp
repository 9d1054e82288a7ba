// Handles, settings, versions and the checks every export makes before it acts.
#include "stabilizer_fixture.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace olvope_test;

TEST(OlvoPeVersion, ReportsOneOneAndRefusesNullPointers)
{
    uint8_t major = 0, minor = 0;
    EXPECT_EQ(OlvoPe_GetVersion(&major, &minor), OLVOPE_OK);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(OlvoPe_GetVersion(nullptr, &minor), OLVOPE_INVALID_ARGUMENT);
    EXPECT_EQ(OlvoPe_GetVersion(&major, nullptr), OLVOPE_INVALID_ARGUMENT);
}

TEST(OlvoPeVersion, TextFillsTheWholeBlockWithZerosAfterTheText)
{
    const std::string text =
        "[module]=OlvoPe\n[ver]=1. 0. 0. 6835\n[platform]=Windows(32bit)\n[rom]=\n[img_order]=\n[custom_no]=0\n"
        "[verinfo_extra]=       ";
    // One byte more than the block, so that last byte can show a write past the end. The 0x7F fill
    // makes any byte the call leaves untouched fail the zero check below.
    char block[OLVOPE_VERSION_TEXT_SIZE + 1];
    std::memset(block, 0x7F, sizeof block);
    EXPECT_EQ(OlvoPe_GetVersionText(block), OLVOPE_OK);
    EXPECT_EQ(std::string(block, text.size()), text);
    // Every byte from the end of the text up to the block size must be 0. ASSERT stops at the
    // first bad byte instead of reporting up to hundreds.
    for (size_t i = text.size(); i < OLVOPE_VERSION_TEXT_SIZE; ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    EXPECT_EQ(block[OLVOPE_VERSION_TEXT_SIZE], 0x7F) << "wrote past the block";
    EXPECT_EQ(OlvoPe_GetVersionText(nullptr), OLVOPE_INVALID_ARGUMENT);
}

TEST(OlvoPeHandle, CapacityMustBeOneToThirtyFive)
{
    const auto config = ConfigWith(kAllProperties);
    const struct {
        int32_t capacity;
        bool created;
    } cases[] = {{-1, false}, {0, false}, {1, true}, {35, true}, {36, false}};
    for (const auto& c : cases) {
        OlvoPe_Handle handle = OlvoPe_CreateHandle(config.data(), c.capacity);
        EXPECT_EQ(handle != nullptr, c.created) << "capacity " << c.capacity;
        if (handle != nullptr) {
            EXPECT_EQ(OlvoPe_DeleteHandle(handle), OLVOPE_OK);
        }
    }
    // A null configuration is refused even with a valid capacity of 10.
    EXPECT_EQ(OlvoPe_CreateHandle(nullptr, 10), nullptr);
}

TEST(OlvoPeHandle, OnlyTheValueOneEnablesAConfigurationEntry)
{
    // Entries 0 to 3 are 1 but unused. Every other entry holds 2, -1 or 0x101, none of which is 1,
    // so neither a property nor validation is on.
    const int32_t config[OLVOPE_CONFIG_ENTRIES] = {1, 1, 1, 1, 2, -1, 2, 0x101, 2, 2, 2};
    OlvoPe_Handle handle = OlvoPe_CreateHandle(config, 1);
    ASSERT_NE(handle, nullptr);
    // Nothing on: neither checked nor stabilised.
    const OlvoPe_FaceInput face = Face(5).Direction(0, -181, 0, 900).Age(76, 600);
    OlvoPe_FaceList list{};
    list.count = 1;
    list.inputs = &face;
    EXPECT_EQ(OlvoPe_SetFrameResult(handle, &list), OLVOPE_OK);
    EXPECT_EQ(OlvoPe_Execute(handle), OLVOPE_OK);
    OlvoPe_FaceOutput out;
    // The 0x5A fill makes every slot read 0x5A5A5A5A unless GetResult writes it, so the checks
    // below see what the call actually copied.
    std::memset(&out, 0x5A, sizeof out);
    list.outputs = &out;
    EXPECT_EQ(OlvoPe_GetResult(handle, &list), OLVOPE_OK);
    EXPECT_EQ(list.count, 1);
    // The tracking id is reported even with every property off, because each face of frame 0 has
    // its id written before any property is handled.
    EXPECT_EQ(out.trackingId, 5);
    EXPECT_EQ(out.ageStatus, 0);
    EXPECT_EQ(out.age, 0);
    EXPECT_EQ(OlvoPe_DeleteHandle(handle), OLVOPE_OK);
}

TEST(OlvoPeHandle, EveryExportRefusesANullHandleBeforeLookingAtItsArguments)
{
    // Each call passes arguments that would be refused on their own, such as a reversed window,
    // threshold 0 or null out-pointers. Getting OLVOPE_NULL_HANDLE therefore shows that the handle
    // is checked first.
    const std::pair<const char*, std::function<int32_t()>> calls[] = {
        {"DeleteHandle", [] { return OlvoPe_DeleteHandle(nullptr); }},
        {"Clear", [] { return OlvoPe_Clear(nullptr); }},
        {"SetFrameResult", [] { return OlvoPe_SetFrameResult(nullptr, nullptr); }},
        {"Execute", [] { return OlvoPe_Execute(nullptr); }},
        {"GetResult", [] { return OlvoPe_GetResult(nullptr, nullptr); }},
        {"SetDirectionWindow", [] { return OlvoPe_SetDirectionWindow(nullptr, 99, -99, 99, -99); }},
        {"GetDirectionWindow", [] { return OlvoPe_GetDirectionWindow(nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"SetDirectionThreshold", [] { return OlvoPe_SetDirectionThreshold(nullptr, 0); }},
        {"GetDirectionThreshold", [] { return OlvoPe_GetDirectionThreshold(nullptr, nullptr); }},
        {"SetFrameCount", [] { return OlvoPe_SetFrameCount(nullptr, 0); }},
        {"GetFrameCount", [] { return OlvoPe_GetFrameCount(nullptr, nullptr); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(call(), OLVOPE_NULL_HANDLE) << name;
}

// Holds all six settings in one value. The defaulted operator== compares them member by member, so
// a single EXPECT_EQ covers every getter.
struct Settings {
    int32_t udMin, udMax, lrMin, lrMax, threshold, frameCount;
    bool operator==(const Settings&) const = default;
};

// s{} starts every field at 0. A getter that fails is recorded as a non-fatal failure, and the
// read carries on.
Settings Read(OlvoPe_Handle handle)
{
    Settings s{};
    EXPECT_EQ(OlvoPe_GetDirectionWindow(handle, &s.udMin, &s.udMax, &s.lrMin, &s.lrMax), OLVOPE_OK);
    EXPECT_EQ(OlvoPe_GetDirectionThreshold(handle, &s.threshold), OLVOPE_OK);
    EXPECT_EQ(OlvoPe_GetFrameCount(handle, &s.frameCount), OLVOPE_OK);
    return s;
}

// googletest finds PrintTo by argument-dependent lookup in this namespace and uses it in failure
// messages instead of a byte dump.
void PrintTo(const Settings& s, std::ostream* os)
{
    *os << "window ud " << s.udMin << ".." << s.udMax << " lr " << s.lrMin << ".." << s.lrMax << ", threshold "
        << s.threshold << ", frames " << s.frameCount;
}

// The window, threshold and frame count that a new handle starts with.
const Settings kDefaults = {-15, 20, -30, 30, 300, 5};

TEST(OlvoPeSettings, SettersAcceptTheirRangesAndKeepTheOldValueOtherwise)
{
    // Window values must be -90..90 with min <= max, and equal ends are accepted although, with
    // both ends strict, such a window admits no angle. The threshold must be 1..1000 and the frame
    // count 1..20. Every refused case expects the defaults to stay, so a failed set changes
    // nothing, not even the other values of the window.
    const struct {
        const char* what;
        std::function<int32_t(OlvoPe_Handle)> set;
        int32_t result;
        Settings after;
    } cases[] = {
        {"widest window",
         [](OlvoPe_Handle h) { return OlvoPe_SetDirectionWindow(h, -90, 90, -90, 90); },
         OLVOPE_OK,
         {-90, 90, -90, 90, 300, 5}},
        {"empty windows",
         [](OlvoPe_Handle h) { return OlvoPe_SetDirectionWindow(h, 10, 10, -4, -4); },
         OLVOPE_OK,
         {10, 10, -4, -4, 300, 5}},
        {"up-down reversed", [](OlvoPe_Handle h) { return OlvoPe_SetDirectionWindow(h, 11, 10, 0, 0); },
         OLVOPE_INVALID_ARGUMENT, kDefaults},
        {"left-right reversed", [](OlvoPe_Handle h) { return OlvoPe_SetDirectionWindow(h, 0, 0, 1, 0); },
         OLVOPE_INVALID_ARGUMENT, kDefaults},
        {"up-down min -91", [](OlvoPe_Handle h) { return OlvoPe_SetDirectionWindow(h, -91, 0, 0, 0); },
         OLVOPE_INVALID_ARGUMENT, kDefaults},
        {"up-down max 91", [](OlvoPe_Handle h) { return OlvoPe_SetDirectionWindow(h, 0, 91, 0, 0); },
         OLVOPE_INVALID_ARGUMENT, kDefaults},
        {"left-right min -91", [](OlvoPe_Handle h) { return OlvoPe_SetDirectionWindow(h, 0, 0, -91, 0); },
         OLVOPE_INVALID_ARGUMENT, kDefaults},
        {"left-right max 91", [](OlvoPe_Handle h) { return OlvoPe_SetDirectionWindow(h, 0, 0, 0, 91); },
         OLVOPE_INVALID_ARGUMENT, kDefaults},
        {"threshold 0", [](OlvoPe_Handle h) { return OlvoPe_SetDirectionThreshold(h, 0); }, OLVOPE_INVALID_ARGUMENT,
         kDefaults},
        {"threshold 1",
         [](OlvoPe_Handle h) { return OlvoPe_SetDirectionThreshold(h, 1); },
         OLVOPE_OK,
         {-15, 20, -30, 30, 1, 5}},
        {"threshold 1000",
         [](OlvoPe_Handle h) { return OlvoPe_SetDirectionThreshold(h, 1000); },
         OLVOPE_OK,
         {-15, 20, -30, 30, 1000, 5}},
        {"threshold 1001", [](OlvoPe_Handle h) { return OlvoPe_SetDirectionThreshold(h, 1001); },
         OLVOPE_INVALID_ARGUMENT, kDefaults},
        {"frame count 0", [](OlvoPe_Handle h) { return OlvoPe_SetFrameCount(h, 0); }, OLVOPE_INVALID_ARGUMENT,
         kDefaults},
        {"frame count 1",
         [](OlvoPe_Handle h) { return OlvoPe_SetFrameCount(h, 1); },
         OLVOPE_OK,
         {-15, 20, -30, 30, 300, 1}},
        {"frame count 20",
         [](OlvoPe_Handle h) { return OlvoPe_SetFrameCount(h, 20); },
         OLVOPE_OK,
         {-15, 20, -30, 30, 300, 20}},
        {"frame count 21", [](OlvoPe_Handle h) { return OlvoPe_SetFrameCount(h, 21); }, OLVOPE_INVALID_ARGUMENT,
         kDefaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh handle per case, so a setting changed by one case never reaches the next. The
        // defaults are asserted before each set.
        Stabilizer stabilizer({});
        ASSERT_EQ(Read(stabilizer.get()), kDefaults);
        EXPECT_EQ(c.set(stabilizer.get()), c.result);
        EXPECT_EQ(Read(stabilizer.get()), c.after);
    }
}

TEST(OlvoPeSettings, GettersRefuseEveryNullPointer)
{
    Stabilizer stabilizer({});
    OlvoPe_Handle h = stabilizer.get();
    int32_t a, b, c, d;
    // Each call has exactly one null pointer among valid ones, so every position is checked on its
    // own.
    EXPECT_EQ(OlvoPe_GetDirectionWindow(h, nullptr, &b, &c, &d), OLVOPE_INVALID_ARGUMENT);
    EXPECT_EQ(OlvoPe_GetDirectionWindow(h, &a, nullptr, &c, &d), OLVOPE_INVALID_ARGUMENT);
    EXPECT_EQ(OlvoPe_GetDirectionWindow(h, &a, &b, nullptr, &d), OLVOPE_INVALID_ARGUMENT);
    EXPECT_EQ(OlvoPe_GetDirectionWindow(h, &a, &b, &c, nullptr), OLVOPE_INVALID_ARGUMENT);
    EXPECT_EQ(OlvoPe_GetDirectionThreshold(h, nullptr), OLVOPE_INVALID_ARGUMENT);
    EXPECT_EQ(OlvoPe_GetFrameCount(h, nullptr), OLVOPE_INVALID_ARGUMENT);
}

TEST(OlvoPeFrameInput, ValidatesTheSlotsOfEnabledPropertiesOnly)
{
    // Static, so the arrays behind these lists outlive the cases table that copies them; an
    // initializer_list copy shares its array rather than owning one.
    static constexpr std::initializer_list<int> kNone = {};
    // Entry 6 enables no property but switches on validation of the angles and the direction
    // confidence, so pitch -181 fails while age 76 passes.
    static constexpr std::initializer_list<int> kValidationOnly = {OLVOPE_CONFIG_VALIDATION};
    static constexpr std::initializer_list<int> kGenderOnly = {OLVOPE_CONFIG_GENDER};
    // Gender is off while the others are on, so gender 2 goes unchecked: only the slots of enabled
    // properties are validated.
    static constexpr std::initializer_list<int> kAllButGender = {
        OLVOPE_CONFIG_AGE, OLVOPE_CONFIG_EXPRESSION, OLVOPE_CONFIG_GAZE, OLVOPE_CONFIG_DIRECTION, OLVOPE_CONFIG_BLINK};
    // Each case sits just inside or just outside one bound; for example, age 75 passes and 76
    // fails. Roll -128 passes as a plain angle inside -180..179, not as a marker. 12345 in the
    // status slots passes because input ignores them.
    const struct {
        const char* what;
        std::initializer_list<int> enabled;
        std::function<void(OlvoPe_FaceInput&)> change;
        int32_t result;
    } cases[] = {
        {"pitch -256", kAllProperties, [](OlvoPe_FaceInput& f) { f.pitch = -256; }, OLVOPE_OK},
        {"pitch -181", kAllProperties, [](OlvoPe_FaceInput& f) { f.pitch = -181; }, OLVOPE_INVALID_ARGUMENT},
        {"pitch 180", kAllProperties, [](OlvoPe_FaceInput& f) { f.pitch = 180; }, OLVOPE_INVALID_ARGUMENT},
        {"yaw 179", kAllProperties, [](OlvoPe_FaceInput& f) { f.yaw = 179; }, OLVOPE_OK},
        {"roll -180", kAllProperties, [](OlvoPe_FaceInput& f) { f.roll = -180; }, OLVOPE_OK},
        {"roll -128", kAllProperties, [](OlvoPe_FaceInput& f) { f.roll = -128; }, OLVOPE_OK},
        {"direction confidence -128", kAllProperties, [](OlvoPe_FaceInput& f) { f.directionConfidence = -128; },
         OLVOPE_OK},
        {"direction confidence -1", kAllProperties, [](OlvoPe_FaceInput& f) { f.directionConfidence = -1; },
         OLVOPE_INVALID_ARGUMENT},
        {"direction confidence 1001", kAllProperties, [](OlvoPe_FaceInput& f) { f.directionConfidence = 1001; },
         OLVOPE_INVALID_ARGUMENT},
        {"age 75", kAllProperties, [](OlvoPe_FaceInput& f) { f.age = 75; }, OLVOPE_OK},
        {"age 76", kAllProperties, [](OlvoPe_FaceInput& f) { f.age = 76; }, OLVOPE_INVALID_ARGUMENT},
        {"age confidence 1001", kAllProperties, [](OlvoPe_FaceInput& f) { f.ageConfidence = 1001; },
         OLVOPE_INVALID_ARGUMENT},
        {"gender 2", kAllProperties, [](OlvoPe_FaceInput& f) { f.gender = 2; }, OLVOPE_INVALID_ARGUMENT},
        {"gender -1", kAllProperties, [](OlvoPe_FaceInput& f) { f.gender = -1; }, OLVOPE_INVALID_ARGUMENT},
        {"gender confidence 1000", kAllProperties, [](OlvoPe_FaceInput& f) { f.genderConfidence = 1000; }, OLVOPE_OK},
        {"gaze left-right 91", kAllProperties, [](OlvoPe_FaceInput& f) { f.gazeLeftRight = 91; },
         OLVOPE_INVALID_ARGUMENT},
        {"gaze up-down -90", kAllProperties, [](OlvoPe_FaceInput& f) { f.gazeUpDown = -90; }, OLVOPE_OK},
        {"gaze up-down -91", kAllProperties, [](OlvoPe_FaceInput& f) { f.gazeUpDown = -91; }, OLVOPE_INVALID_ARGUMENT},
        {"blink left 0", kAllProperties, [](OlvoPe_FaceInput& f) { f.blinkLeft = 0; }, OLVOPE_INVALID_ARGUMENT},
        {"blink right 1000", kAllProperties, [](OlvoPe_FaceInput& f) { f.blinkRight = 1000; }, OLVOPE_OK},
        {"blink right 1001", kAllProperties, [](OlvoPe_FaceInput& f) { f.blinkRight = 1001; }, OLVOPE_INVALID_ARGUMENT},
        {"expression score 101", kAllProperties, [](OlvoPe_FaceInput& f) { f.expressionScores[4] = 101; },
         OLVOPE_INVALID_ARGUMENT},
        {"expression score -1", kAllProperties, [](OlvoPe_FaceInput& f) { f.expressionScores[0] = -1; },
         OLVOPE_INVALID_ARGUMENT},
        {"expression degree -100", kAllProperties, [](OlvoPe_FaceInput& f) { f.expressionDegree = -100; }, OLVOPE_OK},
        {"expression degree 101", kAllProperties, [](OlvoPe_FaceInput& f) { f.expressionDegree = 101; },
         OLVOPE_INVALID_ARGUMENT},
        {"status slots are ignored", kAllProperties, [](OlvoPe_FaceInput& f) { f.ageStatus = f.genderStatus = 12345; },
         OLVOPE_OK},
        {"gender 2 with gender off", kAllButGender, [](OlvoPe_FaceInput& f) { f.gender = 2; }, OLVOPE_OK},
        {"pitch -181 with only the validation entry", kValidationOnly, [](OlvoPe_FaceInput& f) { f.pitch = -181; },
         OLVOPE_INVALID_ARGUMENT},
        {"age 76 with only the validation entry", kValidationOnly, [](OlvoPe_FaceInput& f) { f.age = 76; }, OLVOPE_OK},
        {"pitch -181 with only gender", kGenderOnly, [](OlvoPe_FaceInput& f) { f.pitch = -181; },
         OLVOPE_INVALID_ARGUMENT},
        {"pitch -181 with nothing on", kNone, [](OlvoPe_FaceInput& f) { f.pitch = -181; }, OLVOPE_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stabilizer stabilizer(c.enabled);
        // Every value here is in range, as the cases expecting OLVOPE_OK show, so the single
        // change alone decides the result.
        OlvoPe_FaceInput face =
            Face(1).Age(30, 500).Gender(1, 500).Gaze(0, 0).Blink(10, 10).Expression({10, 10, 10, 10, 10}, 0);
        c.change(face);
        // The bad face comes second: every face of the frame is checked.
        EXPECT_EQ(stabilizer.Set({Face(2), face}), c.result);
    }
}

TEST(OlvoPeFrameInput, ChecksValuesBeforeTheCapacityAndRefusesBadLists)
{
    // Capacity 3: four valid faces are too many. Once one of the four is also invalid, the value
    // check comes first and reports OLVOPE_INVALID_ARGUMENT.
    Stabilizer stabilizer(kAllProperties, 3);
    std::vector<OlvoPe_FaceInput> four(4, Face(1));
    EXPECT_EQ(stabilizer.Set(four), OLVOPE_TOO_MANY_FACES);
    four[3].age = 76;
    EXPECT_EQ(stabilizer.Set(four), OLVOPE_INVALID_ARGUMENT);
    // Exactly the capacity is accepted, and so is an empty frame of zero faces.
    EXPECT_EQ(stabilizer.Set(std::vector<OlvoPe_FaceInput>(3, Face(1))), OLVOPE_OK);
    EXPECT_EQ(stabilizer.Set({}), OLVOPE_OK);

    // list{} leaves the count at 0 and the input pointer null.
    OlvoPe_FaceList list{};
    EXPECT_EQ(OlvoPe_SetFrameResult(stabilizer.get(), nullptr), OLVOPE_INVALID_ARGUMENT);
    list.count = 1;
    EXPECT_EQ(OlvoPe_SetFrameResult(stabilizer.get(), &list), OLVOPE_INVALID_ARGUMENT);
    const OlvoPe_FaceInput one = Face(1);
    list.inputs = &one;
    // The pointer is valid here, so only the negative count causes the refusal.
    list.count = -1;
    EXPECT_EQ(OlvoPe_SetFrameResult(stabilizer.get(), &list), OLVOPE_INVALID_ARGUMENT);
}

TEST(OlvoPeFrameInput, FullCapacityOfThirtyFiveTakesThirtyFiveFacesNotThirtySix)
{
    // 36 faces are refused, while 35 faces come back as 35 output rows after one step.
    Stabilizer stabilizer(kAllProperties, 35);
    EXPECT_EQ(stabilizer.Set(std::vector<OlvoPe_FaceInput>(36, Face(1))), OLVOPE_TOO_MANY_FACES);
    EXPECT_EQ(stabilizer.Step(std::vector<OlvoPe_FaceInput>(35, Face(1))).size(), 35u);
}

TEST(OlvoPeFrameInput, ARejectedFrameChangesNothing)
{
    // Age only, capacity 2. The first step has one qualifying row of age 40. A candidate count of
    // 1 is below frameCount - 1 = 4, so the status is 0, a current estimate.
    Stabilizer stabilizer({OLVOPE_CONFIG_AGE}, 2);
    const auto first = stabilizer.Step({Face(7).Age(40, 600)});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].ageStatus, 0);

    // Refused twice: once for age 76, and once for three faces against capacity 2.
    EXPECT_EQ(stabilizer.Set({Face(8).Age(76, 600)}), OLVOPE_INVALID_ARGUMENT);
    EXPECT_EQ(stabilizer.Set({Face(8), Face(8), Face(8)}), OLVOPE_TOO_MANY_FACES);
    const auto unchanged = stabilizer.Result();
    ASSERT_EQ(unchanged.size(), 1u);
    // Compared byte for byte, so no slot of the stored output may change, whether it is used or
    // not.
    EXPECT_EQ(std::memcmp(&unchanged[0], &first[0], sizeof first[0]), 0);

    // The pending input is still face 7: entered again, it is a second candidate of the same face.
    ASSERT_EQ(OlvoPe_Execute(stabilizer.get()), OLVOPE_OK);
    // Execute ran on the untouched pending input, so face 7 now sits in frames 0 and 1. Two
    // candidates of age 40 average to 40, and 2 is still below 4, so the status stays 0.
    const auto again = stabilizer.Result();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].trackingId, 7);
    EXPECT_EQ(again[0].age, 40);
}

TEST(OlvoPeResult, RefusesAMissingListOrArray)
{
    Stabilizer stabilizer(kAllProperties);
    // list{} leaves the outputs pointer null. That is refused, as is a null list.
    OlvoPe_FaceList list{};
    EXPECT_EQ(OlvoPe_GetResult(stabilizer.get(), nullptr), OLVOPE_INVALID_ARGUMENT);
    EXPECT_EQ(OlvoPe_GetResult(stabilizer.get(), &list), OLVOPE_INVALID_ARGUMENT);
}

}  // namespace
