// The vision device against the real vision library, the real camera link and a camera_sim process.
#include "sim_camera.h"

#include <cstring>
#include <memory>

namespace {

using namespace camera_test;
using camera_sim::vision::Fault;
using camera_sim::vision::FaultKind;
using camera_sim::vision::RandomScene;

// The vision tests run on a camera link connected to camera_sim, with the simulated engine
// answering through the pump.
class VisionDeviceTest : public SimCamera {
protected:
    void SetUp() override
    {
        SimCamera::SetUp();
        // Overrides the 1 that LocalConnect learns from camera_sim, so images are read directly
        // unless a test turns the fast download back on.
        device.fastDownload = 0;
    }

    // Reads the 44-byte name field straight through the library. The status starts at 0xAA, so a
    // call that never writes it fails the zero check.
    Bytes userName(int32_t userId)
    {
        uint8_t name[44];
        uint8_t status = 0xAA;
        EXPECT_EQ(TavikW_GetUserName(device.handle, userId, name, &status), 1);
        EXPECT_EQ(status, 0);
        return Bytes(name, name + 44);
    }

    // Makes the engine answer the command with this code using the given status at the given reply
    // block, which is the header reply unless told otherwise.
    void refuse(uint8_t code, int32_t status, int block = camera_sim::vision::headerReply)
    {
        engine.addFault(Fault{FaultKind::Status, code, block, status});
    }

    // The image buffer is released with delete[] (as the deletion test does by hand), so a
    // unique_ptr to an array frees it at the end of the scope, even when it is null.
    static std::unique_ptr<uint8_t[]> own(ImageBytes& image) { return std::unique_ptr<uint8_t[]>(image.bytes); }
};

// Checks the JPEG start marker FF D8 and end marker FF D9 at the two ends of the bytes.
bool IsJpeg(const ImageBytes& image)
{
    return image.size > 4 && image.bytes[0] == 0xFF && image.bytes[1] == 0xD8 && image.bytes[image.size - 2] == 0xFF &&
           image.bytes[image.size - 1] == 0xD9;
}

TEST_F(VisionDeviceTest, DetectionConvertedWithTheImageReadDirectly)
{
    // The assertions below check this scene's two bodies, one hand, three faces and one pet. Face
    // 0's direction confidence is set to 123 only to show that it is not passed on.
    auto scene = RandomScene(7, 2, 1, 3, 1);
    scene.faces[0].directionConfidence = 123;
    engine.addScene(scene);
    const uint8_t flags[TavikW_FlagCount] = {1, 0, 5, 1, 1, 1, 0, 0, 0, 0, 0};  // body, pet, face, direction, age

    CDetectionResult result;
    ImageBytes image;
    ASSERT_EQ(device.ExecuteDetection(flags, 0, &result, &image), 1);
    auto owned = own(image);

    EXPECT_EQ(result.flags[2], 1);  // any nonzero flag is asked as 1
    ASSERT_EQ(result.bodies.size(), 2u);
    EXPECT_EQ(result.bodies[1].x, scene.bodies[1].x);
    EXPECT_EQ(result.hands.size(), 1u);  // counted, not asked for: zeros
    ASSERT_EQ(result.faces.size(), 3u);
    ASSERT_EQ(result.pets.size(), 1u);
    EXPECT_EQ(result.pets[0].extra, scene.pets[0].extra);
    for (size_t i = 0; i < 3; ++i) {
        const auto& f = result.faces[i];
        EXPECT_EQ(f.x, scene.faces[i].box.x);
        EXPECT_EQ(f.yaw, scene.faces[i].yaw);
        // The value is 1000 for every face, including face 0 whose scene value is 123.
        EXPECT_EQ(f.directionConfidence, 1000);
        EXPECT_EQ(f.age, scene.faces[i].age);
        // Gender and recognition were not asked for, so they stay zero.
        EXPECT_EQ(f.gender, 0);
        EXPECT_EQ(f.recognitionUserId, 0);
    }
    EXPECT_TRUE(IsJpeg(image));
    // The detection command comes first, then the image commands, in this order.
    EXPECT_EQ(codes(), (std::vector<uint8_t>{0x04, 0x60, 0x61, 0x1F}));
}

TEST_F(VisionDeviceTest, DetectionWithoutImageSendsNoImageCommand)
{
    engine.addScene(RandomScene(3, 0, 0, 1, 0));
    const uint8_t flags[TavikW_FlagCount] = {0, 0, 0, 1};
    CDetectionResult result;
    ImageBytes image;
    // With 2 as the second argument no image is fetched: the bytes stay null and only the
    // detection command goes out.
    ASSERT_EQ(device.ExecuteDetection(flags, 2, &result, &image), 1);
    EXPECT_EQ(result.faces.size(), 1u);
    EXPECT_EQ(image.bytes, nullptr);
    EXPECT_EQ(codes(), (std::vector<uint8_t>{0x04}));
}

TEST_F(VisionDeviceTest, FailedImageFailsTheDetectionAndLeavesTheResultEmpty)
{
    engine.addScene(RandomScene(3, 1, 0, 1, 0));
    // Refuses command 0x60, one of the commands sent only when the image is asked for, with status
    // 9. The detection as a whole then gives 2000 + 9 = 2009 and keeps none of its counted
    // results.
    refuse(0x60, 9);
    const uint8_t flags[TavikW_FlagCount] = {1, 0, 0, 1};
    CDetectionResult result;
    ImageBytes image;
    EXPECT_EQ(device.ExecuteDetection(flags, 0, &result, &image), 2009);
    EXPECT_TRUE(result.bodies.empty());
    EXPECT_TRUE(result.faces.empty());
}

// With the fast download, the size the camera announces limits what is handed out. A shorter file
// later must not bring along the earlier image's bytes that are still in the reused buffer.
TEST_F(VisionDeviceTest, DetectionImageByFastDownloadHandsOutOnlyWhatTheCameraSent)
{
    engine.addScene(RandomScene(5, 0, 0, 1, 0));
    device.fastDownload = 1;
    int32_t announced = 0;
    uint8_t status = 0;
    ASSERT_EQ(TavikW_GetDetectionImageSize(device.handle, &announced, &status), 1);
    ASSERT_GT(announced, 40);

    // First a file longer than announced: the announced size is handed out.
    const Bytes longer(size_t(announced) + 30, 0x5A);
    cam.control().putFile(5, "ImageTemp.jpg", longer);
    ImageBytes first;
    ASSERT_EQ(device.GetDetectionImage(&first), 1);
    auto ownedFirst = own(first);
    // The file is 30 bytes longer than announced, and only the announced length comes out.
    EXPECT_EQ(first.size, announced);
    EXPECT_EQ(Bytes(first.bytes, first.bytes + first.size), Bytes(longer.begin(), longer.begin() + announced));

    // Then a shorter one: only its bytes, none of the earlier image behind them.
    const Bytes shorter(20, 0x11);
    cam.control().putFile(5, "ImageTemp.jpg", shorter);
    ImageBytes second;
    ASSERT_EQ(device.GetDetectionImage(&second), 1);
    auto ownedSecond = own(second);
    EXPECT_EQ(Bytes(second.bytes, second.bytes + second.size), shorter);
    // There are three 0x60 commands, one from the size query above and one for each
    // GetDetectionImage, and no direct-read command.
    EXPECT_EQ(codes(), (std::vector<uint8_t>{0x60, 0x60, 0x60}));  // no direct read
}

TEST_F(VisionDeviceTest, ImageSizeBeyondAnyDetectionImageIsRefused)
{
    engine.addScene(RandomScene(5, 0, 0, 1, 0));
    // The header announces 0x7FFFFFF0 bytes. The size is refused as malformed before any buffer is
    // made, so bufferSize stays 0.
    engine.addFault(Fault{FaultKind::Number, 0x60, camera_sim::vision::headerReply, 0x7FFFFFF0});
    ImageBytes image;
    EXPECT_EQ(device.GetDetectionImage(&image), TavikW_Result_MalformedReply);
    EXPECT_EQ(device.bufferSize, 0);  // nothing allocated for it
    TavikW_FileInfo face{"face.jpg", 0x7FFFFFF0, 3};
    // A face file of the same announced size is refused the same way and allocates nothing.
    EXPECT_EQ(device.ReadFaceImage(&face, &image), TavikW_Result_MalformedReply);
    EXPECT_EQ(device.bufferSize, 0);
    ASSERT_EQ(device.GetDetectionImage(&image), 1);  // the camera's next image is taken
    auto owned = own(image);
    EXPECT_TRUE(IsJpeg(image));
}

// With the fast download, a file the camera does not have fails with its own result code instead
// of handing out bytes.
TEST_F(VisionDeviceTest, FastDownloadOfAMissingFileAnswers50)
{
    device.fastDownload = 1;
    TavikW_FileInfo missing{"nothing.jpg", 100, 3};
    ImageBytes image;
    EXPECT_EQ(device.ReadFaceImage(&missing, &image), TavikW_Result_NoSuchFile);
}

// Each case maps a face count and image refusal to a result: no face 30, two faces 31, a refused
// image 100, one face 1. On any failure the face box keeps its -7 fill. On success it matches the
// scene with the same seed and one face, and the image is a JPEG.
TEST_F(VisionDeviceTest, RegistrationResults)
{
    auto one = RandomScene(11, 0, 0, 1, 0);
    struct Case {
        size_t faces;
        bool imageRefused;
        int32_t expected;
    } cases[] = {{0, false, 30}, {2, false, 31}, {1, true, 100}, {1, false, 1}};
    for (const Case& c : cases) {
        engine.clearScenes();
        engine.addScene(RandomScene(11, 0, 0, int(c.faces), 0));
        if (c.imageRefused)
            refuse(0x1F, 4);
        // The -7 fill shows whether the call wrote the box.
        int32_t face[4] = {-7, -7, -7, -7};
        ImageBytes image;
        EXPECT_EQ(device.RegisterFace(5, 2, face, &image), c.expected) << c.faces;
        auto owned = own(image);
        if (c.expected != 1) {
            EXPECT_EQ(face[0], -7) << c.faces;
            continue;
        }
        EXPECT_EQ(face[0], one.faces[0].box.x);
        EXPECT_EQ(face[2], one.faces[0].box.size);
        EXPECT_TRUE(IsJpeg(image));
    }
}

TEST_F(VisionDeviceTest, UserNamesInTheJapaneseCodePage)
{
    struct Case {
        std::wstring name;
        Bytes expected;
    };
    const Bytes kanji5 = {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 0x82, 0xCC, 0x96, 0xBC};  // 日本語の名
    Bytes latin43(43, 'a');
    Bytes oddKanji = {'a'};  // 'a' and 21 kanji fill 43 bytes; a 22nd kanji would be cut in half
    for (int i = 0; i < 21; ++i)
        oddKanji.insert(oddKanji.end(), {0x93, 0xFA});
    const Case cases[] = {
        {L"日本語の名", kanji5},
        {std::wstring(50, L'a'), latin43},
        {L"a" + std::wstring(22, L'日'), oddKanji},
    };
    // Each case uses a new user id, so a leftover name from an earlier case cannot pass a check.
    int32_t user = 10;
    for (const Case& c : cases) {
        ASSERT_EQ(device.SetUserName(user, CWideString(c.name)), 1);
        Bytes field = c.expected;
        // The expected bytes are padded with zeros to the full 44, so the rest of the field must
        // also be zero.
        field.resize(44, 0);
        EXPECT_EQ(userName(user), field) << user;
        ++user;
    }
}

// Registers two data items (ids 0 and 3) for user 7, then deletes the user twice. Under the old
// interface a 0x15 command is followed by one 0x11 per item. Under the new one a single 0x12
// command goes out.
TEST_F(VisionDeviceTest, DeletionOldInterfaceItemByItemNewInterfaceAtOnce)
{
    engine.addScene(RandomScene(11, 0, 0, 1, 0));
    for (int32_t dataId : {0, 3}) {
        int32_t face[4];
        ImageBytes image;
        ASSERT_EQ(device.RegisterFace(7, dataId, face, &image), 1);
        delete[] image.bytes;
    }
    // Clears the log so that only the deletion's commands are counted.
    forget();
    device.oldInterface = 1;
    ASSERT_EQ(device.DeleteUserData(7), 1);
    const auto old = sent();
    std::vector<Bytes> deletions;
    // Packets whose second byte is 0 carry their command code at byte 7, as codes() reads them.
    // The bytes from offset 10 on are that deletion's arguments: user 7, then the data id.
    for (const Bytes& p : old)
        if (p.size() > 7 && p[1] == 0x00 && p[7] == 0x11)
            deletions.push_back(Bytes(p.begin() + 10, p.end()));
    EXPECT_EQ(codes(), (std::vector<uint8_t>{0x15, 0x11, 0x11}));
    EXPECT_EQ(deletions, (std::vector<Bytes>{{7, 0, 0}, {7, 0, 3}}));

    forget();
    device.oldInterface = 0;
    ASSERT_EQ(device.DeleteUserData(7), 1);
    EXPECT_EQ(codes(), (std::vector<uint8_t>{0x12}));
}

// A refusal with status 3 gives 2003. The fault is used up, so the same call right after succeeds
// with 0, and the last packet logged is that successful command.
TEST_F(VisionDeviceTest, RefusalBecomes2000PlusStatus)
{
    refuse(0x01, 3);
    EXPECT_EQ(manager.SetDeviceParameter(), 2003);
    EXPECT_EQ(manager.SetDeviceParameter(), 0);
    const auto packets = sent();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back(), (Bytes{0x7E, 0x01, 4, 0, 0, 0, 50, 0, 0, 0}));
}

TEST(VisionDeviceVersion, EveryVersionBefore12IsOld)
{
    struct Case {
        uint8_t major, minor;
        bool old;
    } cases[] = {{0, 9, true}, {0, 0, true}, {1, 1, true}, {1, 2, false}, {1, 4, false}, {2, 0, false}};
    // Every version below 1.2 is old: 0.x, 1.0 and 1.1. Versions 1.2, 1.4 and 2.0 use the current
    // interface.
    for (const Case& c : cases)
        EXPECT_EQ(CVisionDevice::IsOldInterface(c.major, c.minor), c.old) << int(c.major) << "." << int(c.minor);
}

}  // namespace
