// The capability table without a session: which status items a device type and firmware version support.
#include "tarn_capability.h"
#include "tarn_session_table.h"

#include <gtest/gtest.h>

namespace {

// Record 7 is used directly, with no session, and its status is reset before and after each test.
constexpr int32_t kIndex = 7;

struct Case {
    const char* name;
    tarn_camera_version version;  // major, minor, patch, trial, device type
    int32_t item;
    // 255 means the table leaves the item unknown rather than writing 0 or 1.
    uint8_t expected;  // 255: left unknown
};

// Each row changes one part of the version across a threshold. For example, minor 0x2B with patch
// 0x01 gives AMR 1, while patch 0x02 gives 0.
const Case kCases[] = {
    {"NewHeaderFromFirmware11", {0, 0x0B, 0, 0, 1}, 17, 1},
    {"NoNewHeaderBeforeFirmware11", {0, 0x0A, 0xFF, 0, 1}, 17, 0},
    {"AmrBelow2B0200", {0, 0x2B, 0x01, 0, 2}, TARN_ITEM_AMR, 1},
    {"NoAmrFrom2B0200", {0, 0x2B, 0x02, 0, 2}, TARN_ITEM_AMR, 0},
    {"TimelapseVersion1Below62", {0, 0x61, 0, 0, 3}, 30, 1},
    {"TimelapseVersion2From62", {0, 0x62, 0, 0, 3}, 30, 2},
    {"NightVisionAlwaysOnType1", {0, 0, 0, 0, 1}, 32, 1},
    {"NightVisionLeftToTheCameraOnType2", {0, 0, 0, 0, 2}, 32, 255},
    {"DeviceTypeRecorded", {0, 0, 0, 0, 3}, TARN_ITEM_DEVICE_TYPE, 3},
    {"RectMotionPresetOnType4", {4, 0, 0, 0, 4}, 34, 1},
    {"FastDownloadFrom4_1", {4, 1, 0, 0, 4}, TARN_ITEM_FAST_DOWNLOAD, 1},
    {"NoFastDownloadBefore4_1", {4, 0, 9, 0, 4}, TARN_ITEM_FAST_DOWNLOAD, 0},
    {"RebootFromBuild407", {4, 4, 4, 7, 4}, TARN_ITEM_REBOOT, 1},
    {"NoFactoryResetBeforeBuild407", {4, 4, 4, 6, 4}, TARN_ITEM_FACTORY_RESET, 0},
    {"RebootUnknownOutside4_4", {4, 3, 9, 9, 4}, TARN_ITEM_REBOOT, 255},
    {"NoFastDownloadOnType2", {9, 9, 0, 0, 2}, TARN_ITEM_FAST_DOWNLOAD, 0},
};

class Capability : public ::testing::TestWithParam<Case> {
protected:
    // Every item starts at 255, so a value seen afterwards was written by the preset or the apply
    // step.
    void SetUp() override { tarn_reset_camera_status(&tarn_network_record(kIndex).status); }
    void TearDown() override { tarn_reset_camera_status(&tarn_network_record(kIndex).status); }
};

TEST_P(Capability, ItemFollowsDeviceTypeAndVersion)
{
    const Case& c = GetParam();
    // Preset first, then apply: the same order the status items of a camera fall between.
    tarn_capability_preset(kIndex, c.version);
    tarn_capability_apply(kIndex, c.version);
    EXPECT_EQ(tarn_get_camera_status(kIndex, c.item), c.expected);
}

// Each instance is named by the row's name field.
INSTANTIATE_TEST_SUITE_P(Table, Capability, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(Capability, UnknownDeviceTypeLeavesEveryItemUnknown)
{
    // Types 0 and 5 fall outside the table's types 1 to 4. The version used would give reboot
    // support on type 4, yet every item stays 255.
    for (uint16_t type : {0, 5}) {
        const tarn_camera_version version{4, 4, 4, 7, type};
        tarn_capability_preset(kIndex, version);
        tarn_capability_apply(kIndex, version);
        for (int32_t item = 0; item < TARN_STATUS_ITEMS; ++item)
            EXPECT_EQ(tarn_get_camera_status(kIndex, item), 255) << "type " << type << " item " << item;
    }
}

// The preset comes before the camera's own status items: what the camera says about an item the table
// skips for its type stands.
TEST_F(Capability, CameraCorrectsThePresetWhereTheTableSkipsTheItem)
{
    const tarn_camera_version version{0, 0, 0, 0, 1};
    tarn_capability_preset(kIndex, version);
    // The type 1 preset writes 0 for item 34, which only type 4 gets as 1.
    EXPECT_EQ(tarn_get_camera_status(kIndex, 34), 0);
    tarn_set_camera_status(kIndex, 34, 1);  // as the camera's status reply writes it
    // Apply leaves the camera's 1 in place for this item.
    tarn_capability_apply(kIndex, version);
    EXPECT_EQ(tarn_get_camera_status(kIndex, 34), 1);
}

}  // namespace
