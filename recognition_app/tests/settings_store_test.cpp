/*
 * Checks the SettingParam store: the defaults read when no file exists, how a size range packs
 * into one int32, the exact bytes written into a mode's section, and which section each mode
 * reads. Each case holds a WorkingFolder, and the first case relies on it starting without a
 * SettingParam file.
 */
#include <gtest/gtest.h>

#include "settings_store.h"
#include "working_folder.h"

using namespace setting_param;

namespace {

// Lays the four ranges out as min, max pairs so that one comparison shows every value in order.
std::vector<int32_t> Flat(const std::array<CRange, 4>& ranges)
{
    std::vector<int32_t> out;
    for (const CRange& r : ranges) {
        out.push_back(r.min);
        out.push_back(r.max);
    }
    return out;
}

class SettingsStoreTest : public ::testing::Test {
protected:
    WorkingFolder folder_;
};

}  // namespace

TEST_F(SettingsStoreTest, NoFileGivesEveryDefault)
{
    for (int32_t mode : {0, 1, 2, 7}) {
        EXPECT_EQ(ReadThresholds(mode), (std::array<int32_t, 5>{500, 500, 500, 500, 500}));
        EXPECT_EQ(Flat(ReadSizeRanges(mode)), (std::vector<int32_t>{200, 8192, 40, 8192, 40, 8192, 100, 8192}));
        EXPECT_EQ(ReadAngles(mode), (std::array<int32_t, 5>{4097, 4097, 4097, 4097, 0}));
        EXPECT_EQ(ReadInt(mode, kRetryCount, kDefaultRetryCount), 2);
        EXPECT_EQ(ReadInt(mode, kFrFrameCount, kDefaultFrFrameCount), 5);
        EXPECT_EQ(ReadInt(mode, kFrRatio, kDefaultFrRatio), 60);
        EXPECT_EQ(ReadFrUDAngle(mode).min, -15);
        EXPECT_EQ(ReadFrUDAngle(mode).max, 30);
        EXPECT_EQ(ReadFrLRAngle(mode).min, -30);
        EXPECT_EQ(ReadFrLRAngle(mode).max, 30);
        EXPECT_EQ(ReadFrConfidence(mode), 300);
    }
    // Reading every default leaves no file behind.
    EXPECT_FALSE(folder_.Exists("SettingParam"));
}

TEST_F(SettingsStoreTest, PackingTable)
{
    struct Case {
        int32_t packed;
        int32_t min, max;
    };
    // The packed value is max * 65536 + min, with each half read as an unsigned 16-bit value: 8192
    // * 65536 + 200 gives 536871112, -1 unpacks to 65535 in both halves, and INT32_MIN gives min 0
    // and max 32768. Every row must also pack back to the same int.
    const Case cases[] = {
        {536871112, 200, 8192}, {536870952, 40, 8192}, {536871012, 100, 8192}, {500 * 65536 + 60, 60, 500},
        {-1, 65535, 65535},     {INT32_MIN, 0, 32768}, {65535, 65535, 0},      {0, 0, 0},
    };
    for (const Case& c : cases) {
        CRange r = UnpackRange(c.packed);
        EXPECT_EQ(r.min, c.min) << c.packed;
        EXPECT_EQ(r.max, c.max) << c.packed;
        EXPECT_EQ(PackRange(CRange(c.min, c.max)), c.packed);
    }
}

TEST_F(SettingsStoreTest, WritesGoldenBytesIntoTheModesSection)
{
    WriteSizeRanges({CRange(200, 8192), CRange(40, 8192), CRange(40, 8192), CRange(60, 500)}, 2);
    WriteThresholds({1, 2, 3, 4, 5}, 2);
    WriteFrUDAngle(CRange(-10, 20), 2);
    WriteFrLRAngle(CRange(-25, 25), 2);
    WriteInt(2, kFrConfidence, 350);
    // Keys appear in the order of the writes, and each line ends in CRLF. SizeFace holds 500 *
    // 65536 + 60 = 32768060.
    EXPECT_EQ(folder_.Bytes("SettingParam"),
              "[AccessMonitoring]\r\nSizeBody=536871112\r\nSizeHand=536870952\r\nSizePet=536870952\r\n"
              "SizeFace=32768060\r\nThresholdBody=1\r\nThresholdHand=2\r\nThresholdPet=3\r\nThresholdFace=4\r\n"
              "ThresholdFR=5\r\nFrUDAngleMin=-10\r\nFrUDAngleMax=20\r\nFrLRAngleMin=-25\r\nFrLRAngleMax=25\r\n"
              "FrConfidence=350\r\n");
    EXPECT_EQ(ReadSizeRanges(2)[3].min, 60);
    EXPECT_EQ(ReadSizeRanges(2)[3].max, 500);
    EXPECT_EQ(ReadThresholds(1)[0], 500) << "access monitoring leaves individual recognition alone";
}

TEST_F(SettingsStoreTest, SectionsPerMode)
{
    EXPECT_EQ(SettingSectionName(1), L"IndividualRecognition");
    EXPECT_EQ(SettingSectionName(2), L"AccessMonitoring");
    // Modes other than 1 and 2, negative ones included, read the section headed by the bare []
    // line. Mode 1 takes AngleFace from its own section, but its ThresholdFR falls back to the
    // default 500 and not to 700. Mode 2 has no section here, so it gets both defaults.
    folder_.Write("SettingParam",
                  "[]\r\nAngleFace=9\r\nThresholdFR=700\r\n[IndividualRecognition]\r\nAngleFace=4098\r\n");
    struct Case {
        int32_t mode;
        int32_t angleFace, thresholdFR;
    };
    for (const Case& c : {Case{0, 9, 700}, Case{7, 9, 700}, Case{-3, 9, 700}, Case{1, 4098, 500}, Case{2, 4097, 500}}) {
        EXPECT_EQ(ReadAngles(c.mode)[3], c.angleFace) << c.mode;
        EXPECT_EQ(ReadThresholds(c.mode)[4], c.thresholdFR) << c.mode;
    }
}
