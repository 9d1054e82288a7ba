// Library life cycle through the two uses, the handle-free exports and the logger.
#include "camera_fixture.h"
#include "tarn_log.h"

#include <cstdlib>

namespace {

TEST(Lifecycle, NothingWorksBeforeInitialisation)
{
    EXPECT_EQ(QLX_GetVersion(), nullptr);
    EXPECT_EQ(QLX_Finalize(), QLX_Result_InvalidState);
    EXPECT_EQ(QLX_LocalFinalize(), QLX_Result_NotInitialized);
    EXPECT_EQ(QLX_SetFenroVisionCallback(nullptr, nullptr), QLX_Result_NotInitialized);
    int32_t volume = 0;
    EXPECT_EQ(QLX_GetSpeakerVolume(nullptr, &volume), QLX_Result_NotInitialized);
    EXPECT_EQ(QLX_Connect("SIMCAMERA00000000000000001", "t"), nullptr);
    int32_t count = 0;
    QLX_LocalCameraInfo* list = nullptr;
    EXPECT_EQ(QLX_Discover(70000, &count, &list), QLX_Result_InvalidParameter);  // checked before the mode
    EXPECT_EQ(QLX_Discover(1000, &count, &list), QLX_Result_NotInitialized);
}

TEST(Lifecycle, SecondInitialisationAnswersBusyAndAFullCycleRepeats)
{
    ASSERT_EQ(QLX_Initialize(), QLX_Result_Success);
    EXPECT_EQ(QLX_Initialize(), QLX_Result_Busy);
    EXPECT_STREQ(QLX_GetVersion(), "V.01.20.01.00");
    EXPECT_EQ(QLX_Finalize(), QLX_Result_Success);
    EXPECT_EQ(QLX_GetVersion(), nullptr);
    ASSERT_EQ(QLX_Initialize(), QLX_Result_Success);
    EXPECT_STREQ(QLX_GetVersion(), "V.01.20.01.00");
    EXPECT_EQ(QLX_Finalize(), QLX_Result_Success);
}

TEST(Lifecycle, GlobalUseEndsWhileTheLocalUseGoesOn)
{
    ASSERT_EQ(QLX_LocalInitialize(), QLX_Result_Success);
    ASSERT_EQ(QLX_Initialize(), QLX_Result_Success);
    EXPECT_EQ(QLX_Finalize(), QLX_Result_Success);
    EXPECT_NE(QLX_GetVersion(), nullptr);
    EXPECT_EQ(QLX_LocalFinalize(), QLX_Result_Success);
    EXPECT_EQ(QLX_GetVersion(), nullptr);
}

TEST(Lifecycle, HandleFreeExports)
{
    ASSERT_EQ(QLX_LocalInitialize(), QLX_Result_Success);
    EXPECT_EQ(QLX_FreeDecodedAudioBuffer(nullptr), QLX_Result_Success);
    EXPECT_EQ(QLX_FreeDecodedVideoBuffer(nullptr), QLX_Result_InvalidParameter);
    EXPECT_EQ(QLX_FreeFileBuffer(nullptr), QLX_Result_InvalidParameter);
    auto* frame = static_cast<QLX_DecodedVideoFrame*>(calloc(1, sizeof(QLX_DecodedVideoFrame)));
    frame->y = static_cast<uint8_t*>(malloc(4));
    EXPECT_EQ(QLX_FreeDecodedVideoBuffer(frame), QLX_Result_Success);
    EXPECT_EQ(QLX_IsSupportDownloadFileFast(reinterpret_cast<QLX_CameraHandle>(frame)), 0);
    EXPECT_EQ(QLX_SetFenroCommandTimeout(1234), 1234);
    QLX_SetFenroCommandTimeout(5000);
    EXPECT_NE(QLX_GenerateSecurityConnectionString("ssid", "wifi-pass", "camera-pass"), nullptr);
    EXPECT_EQ(QLX_GenerateSecurityConnectionString(std::string(65, 's').c_str(), "p", "c"), nullptr);
    EXPECT_EQ(QLX_LocalFinalize(), QLX_Result_Success);
}

TEST(Logger, NothingIsWrittenUntilTheLevelIsLowered)
{
    testing::internal::CaptureStderr();
    QLX_GetVersion();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    QLX_SetLogLevel(1);
    testing::internal::CaptureStderr();
    QLX_GetVersion();
    std::string lines = testing::internal::GetCapturedStderr();
    QLX_SetLogLevel(5);
    EXPECT_NE(lines.find("QLX_GetVersion SDK Not Initialize yet...\n"), std::string::npos);
}

TEST(Logger, SecretsNeverReachALine)
{
    QLX_SetLogLevel(1);
    ASSERT_EQ(QLX_LocalInitialize(), QLX_Result_Success);
    testing::internal::CaptureStderr();
    QLX_LocalConnect(suite::LoopbackAddress().c_str(), "very-secret-password");
    QLX_GenerateSecuritySoundFile("/nonexistent/x.pcm", "ssid", "wifi-secret", "camera-secret");
    std::string lines = testing::internal::GetCapturedStderr();
    QLX_SetLogLevel(5);
    QLX_LocalFinalize();
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(lines.find("very-secret-password"), std::string::npos);
    EXPECT_EQ(lines.find("wifi-secret"), std::string::npos);
    EXPECT_EQ(lines.find("camera-secret"), std::string::npos);
}

class TwoUsesTest : public CameraTest {};

TEST_F(TwoUsesTest, FinalisingTheGlobalUseKeepsLocalHandles)
{
    ASSERT_EQ(QLX_Initialize(), QLX_Result_Success);
    ASSERT_EQ(QLX_Finalize(), QLX_Result_Success);
    int32_t type = 0;
    EXPECT_EQ(QLX_GetConnectionType(handle_, &type), QLX_Result_Success);
    EXPECT_EQ(QLX_LocalDisconnect(handle_), QLX_Result_Success);
    handle_ = nullptr;
}

TEST_F(TwoUsesTest, LocalHandleIsRefusedByTheGlobalDisconnect)
{
    ASSERT_EQ(QLX_Initialize(), QLX_Result_Success);
    EXPECT_EQ(QLX_Disconnect(handle_), QLX_Result_NotSupported);
    QLX_Finalize();
}

}  // namespace
