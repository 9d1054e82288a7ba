// The registration operations against the real vision library, a camera_sim process and its vision
// unit, and the user database on disk: after each step the camera's album and the files are compared.
#include "regist_operations.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "camera_album.h"
#include "claiming_jpeg.h"
#include "peak_memory.h"
#include "sim_camera.h"
#include "working_folder.h"

namespace {

using namespace camera_test;
using namespace regist_messages;
using camera_sim::vision::Fault;
using camera_sim::vision::FaultKind;
using camera_sim::vision::RandomScene;

// A scene of that many faces, each in the middle of the camera's 1920-wide frame so that the thumbnail
// cut from the registered image holds it.
camera_sim::vision::Scene FaceScene(int faces)
{
    camera_sim::vision::Scene scene = RandomScene(11, 0, 0, faces, 0);
    for (auto& face : scene.faces)
        face.box = {960, 540, 300, 900};
    return scene;
}

class RegistOperationsTest : public SimCamera {
protected:
    void SetUp() override
    {
        SimCamera::SetUp();
        device.fastDownload = 0;
        engine.addScene(FaceScene(1));
        model = std::make_unique<CRegistModel>();
        ops = std::make_unique<CRegistOperations>(&manager, model.get());
    }

    std::string cameraName(int32_t userId) { return CameraName(device.handle, userId); }
    // The camera's registration bits of a user as the numbers of its face data items.
    std::vector<int32_t> cameraFaces(int32_t userId) { return CameraFaces(device.handle, userId); }
    std::string userInfo(const std::string& folder)
    {
        return folder_.Bytes("DB/RegistData/" + folder + "/UserInfo.dat");
    }
    void addUser(const std::wstring& name)
    {
        ASSERT_TRUE(ops->AddUser(CWideString(name)));
        ASSERT_EQ(ops->message, kNameSet);
    }
    void registerFaces(int32_t userId, int count)
    {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(ops->RegisterFace(userId));
            ASSERT_EQ(ops->message, kRegistered);
        }
    }

    WorkingFolder folder_;
    std::unique_ptr<CRegistModel> model;
    std::unique_ptr<CRegistOperations> ops;
};

TEST_F(RegistOperationsTest, UsersAddedAndRenamedOnTheCameraAndInTheDatabase)
{
    addUser(L"USER001");
    addUser(L"Anna");
    EXPECT_EQ(cameraName(0), "USER001");
    EXPECT_EQ(cameraName(1), "Anna");
    EXPECT_EQ(folder_.Bytes("DB/RegistData/User.dat"), Utf16File(L"000\r\n001\r\n"));
    EXPECT_EQ(model->DefaultUserName(), CWideString(L"USER003"));

    ASSERT_TRUE(ops->RenameUser(1, CWideString(L"Berta")));
    EXPECT_EQ(ops->message, kRenamed);
    EXPECT_EQ(cameraName(1), "Berta");
    EXPECT_EQ(userInfo("001"), Utf16File(L"1\r\nBerta\r\n\r\n"));

    // The camera refuses: the database keeps the old name.
    engine.addFault(Fault{FaultKind::Status, 0x51, camera_sim::vision::headerReply, 3});
    EXPECT_FALSE(ops->RenameUser(1, CWideString(L"Carla")));
    EXPECT_EQ(ops->message, kRenameFailed);
    EXPECT_EQ(userInfo("001"), Utf16File(L"1\r\nBerta\r\n\r\n"));
    engine.addFault(Fault{FaultKind::Status, 0x51, camera_sim::vision::headerReply, 3});
    EXPECT_FALSE(ops->AddUser(CWideString(L"Dora")));
    EXPECT_EQ(ops->message, kNameSetFailed);
    EXPECT_EQ(model->manager.Users().size(), 2u);
}

TEST_F(RegistOperationsTest, EachRegistrationResultAndItsMessage)
{
    addUser(L"Anna");
    struct Case {
        int faces;
        bool imageRefused;
        bool success;
        int32_t message;
        std::vector<int32_t> stored;  // the user's image numbers afterwards
    } cases[] = {
        {0, false, false, kNoFace, {}},
        {2, false, false, kSeveralFaces, {}},
        {1, true, true, kRegistered, {0}},
        {1, false, true, kRegistered, {0, 1}},
    };
    for (const Case& c : cases) {
        engine.clearScenes();
        engine.addScene(FaceScene(c.faces));
        if (c.imageRefused)
            engine.addFault(Fault{FaultKind::Status, 0x1F, camera_sim::vision::headerReply, 4});
        EXPECT_EQ(ops->RegisterFace(0), c.success) << c.faces;
        EXPECT_EQ(ops->message, c.message) << c.faces;
        EXPECT_EQ(cameraFaces(0), c.stored) << c.faces;
        std::vector<int32_t> numbers;
        for (const FaceThumbnail& t : model->thumbnails)
            if (t.imageNumber >= 0)
                numbers.push_back(t.imageNumber);
        EXPECT_EQ(numbers, c.stored) << c.faces;
    }
    // The face whose image the camera could not hand out is kept as a black thumbnail.
    const CImageData& black = model->thumbnails[0].image;
    EXPECT_EQ(std::count(black.planes[0], black.planes[0] + black.Size(0), 0), black.Size(0));
    EXPECT_TRUE(folder_.Exists("DB/RegistData/000/01"));
}

// A registered face image that claims more than the camera's sensor frame is not decoded: the face stays
// registered with a black thumbnail, and the claimed 268 MB are never allocated.
TEST_F(RegistOperationsTest, AFaceImageLargerThanTheCameraSendsIsKeptAsABlackThumbnail)
{
    addUser(L"Anna");
    engine.setImage(suite::ClaimingJpeg());
    const long before = suite::PeakResidentKiB();
    EXPECT_TRUE(ops->RegisterFace(0));
    EXPECT_LT(suite::PeakResidentKiB() - before, 64 * 1024);
    EXPECT_EQ(ops->message, kRegistered);
    EXPECT_EQ(cameraFaces(0), std::vector<int32_t>{0});
    const CImageData& black = model->thumbnails[0].image;
    EXPECT_EQ(model->thumbnails[0].imageNumber, 0);
    EXPECT_EQ(std::count(black.planes[0], black.planes[0] + black.Size(0), 0), black.Size(0));
}

TEST_F(RegistOperationsTest, NothingSelectedOrNoRoomSendsNothing)
{
    addUser(L"Anna");
    registerFaces(0, 10);
    forget();
    struct Case {
        const char* what;
        std::function<bool()> run;
    } cases[] = {
        {"register without user", [&] { return ops->RegisterFace(-1); }},
        {"register with ten images", [&] { return ops->RegisterFace(0); }},
        {"delete image without image", [&] { return ops->DeleteImage(0, -1); }},
        {"delete image without user", [&] { return ops->DeleteImage(-1, 3); }},
        {"delete all images without user", [&] { return ops->DeleteAllImages(-1); }},
        {"delete no users", [&] { return ops->DeleteUsers({}); }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run()) << c.what;
        EXPECT_EQ(ops->message, kNone) << c.what;
        EXPECT_TRUE(codes().empty()) << c.what;
    }
    EXPECT_EQ(cameraFaces(0).size(), 10u);
}

TEST_F(RegistOperationsTest, ImagesDeletedOneOrAllWhileTheUserStaysOnTheCamera)
{
    addUser(L"Anna");
    registerFaces(0, 3);
    ASSERT_TRUE(ops->DeleteImage(0, 1));
    EXPECT_EQ(ops->message, kDeleted);
    EXPECT_EQ(cameraFaces(0), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(userInfo("000"), Utf16File(L"0\r\nAnna\r\n0,2\r\n"));
    EXPECT_FALSE(folder_.Exists("DB/RegistData/000/01"));

    ASSERT_TRUE(ops->DeleteAllImages(0));
    EXPECT_EQ(ops->message, kDeleted);
    EXPECT_EQ(cameraName(0), "Anna");
    EXPECT_TRUE(cameraFaces(0).empty());
    EXPECT_EQ(userInfo("000"), Utf16File(L"0\r\nAnna\r\n\r\n"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("DB/RegistData/000"), {}), 1);
    EXPECT_EQ(model->thumbnails[0].imageNumber, -1);
}

TEST_F(RegistOperationsTest, PartialUserDeletionMarksTheAlbumChangedAndTheLastUserResetsTheCounter)
{
    addUser(L"Anna");
    addUser(L"Berta");
    CRegistOperations fresh(&manager, model.get());
    engine.addFault(Fault{FaultKind::Status, 0x00, camera_sim::vision::headerReply, 4});
    EXPECT_FALSE(fresh.DeleteUsers({0, 1}));
    EXPECT_EQ(fresh.message, kSomeUsersNotDeleted);
    EXPECT_TRUE(fresh.changed());
    EXPECT_EQ(cameraName(0), "Anna");
    EXPECT_EQ(cameraName(1), "");
    EXPECT_EQ(folder_.Bytes("DB/RegistData/User.dat"), Utf16File(L"000\r\n"));
    EXPECT_EQ(model->DefaultUserName(), CWideString(L"USER003"));

    ASSERT_TRUE(fresh.DeleteUsers({0}));
    EXPECT_EQ(fresh.message, kDeleted);
    EXPECT_EQ(cameraName(0), "");
    EXPECT_EQ(model->DefaultUserName(), CWideString(L"USER001"));
    EXPECT_EQ(CRegistModel().registCount, 0);
}

TEST_F(RegistOperationsTest, AllUsersDeletedWithTheAlbumFile)
{
    addUser(L"Anna");
    registerFaces(0, 1);
    addUser(L"Berta");
    folder_.Write("DB/velxx.vlb", "album");
    ASSERT_TRUE(ops->DeleteAllUsers());
    EXPECT_EQ(ops->message, kDeleted);
    EXPECT_EQ(cameraName(0), "");
    EXPECT_TRUE(cameraFaces(0).empty());
    EXPECT_FALSE(folder_.Exists("DB/velxx.vlb"));
    EXPECT_FALSE(folder_.Exists("DB/RegistData/000"));
    EXPECT_EQ(model->DefaultUserName(), CWideString(L"USER001"));
}

TEST_F(RegistOperationsTest, DatabaseFailureAfterTheCameraAcceptedIsReported)
{
    addUser(L"Anna");
    // UserInfo.dat cannot be replaced while a folder stands in its place.
    std::filesystem::remove("DB/RegistData/000/UserInfo.dat");
    std::filesystem::create_directories("DB/RegistData/000/UserInfo.dat/x");
    EXPECT_TRUE(ops->RenameUser(0, CWideString(L"Berta")));
    EXPECT_EQ(ops->message, kDatabaseFailed);
    EXPECT_EQ(cameraName(0), "Berta");
    EXPECT_TRUE(ops->RegisterFace(0));
    EXPECT_EQ(ops->message, kDatabaseFailed);
    EXPECT_EQ(cameraFaces(0), (std::vector<int32_t>{0}));
}

TEST_F(RegistOperationsTest, AlbumSavedOnlyAfterAChange)
{
    EXPECT_TRUE(ops->SaveAlbumIfChanged());
    EXPECT_EQ(engine.savedAlbums(), 0);
    addUser(L"Anna");
    EXPECT_TRUE(ops->SaveAlbumIfChanged());
    EXPECT_EQ(ops->message, kNone);
    EXPECT_EQ(engine.savedAlbums(), 1);
    EXPECT_FALSE(ops->changed());
}

// A save the camera refuses or answers with a broken reply is reported and tried again by the next save.
TEST_F(RegistOperationsTest, AFailedAlbumSaveIsReportedAndKeepsTheAlbumChanged)
{
    using camera_sim::vision::headerReply;
    for (const Fault& fault :
         {Fault{FaultKind::Status, 0x55, headerReply, 3}, Fault{FaultKind::WrongStart, 0x55, headerReply, 0}}) {
        addUser(L"Anna" + std::to_wstring(int(fault.kind)));
        engine.addFault(fault);
        EXPECT_FALSE(ops->SaveAlbumIfChanged()) << int(fault.kind);
        EXPECT_EQ(ops->message, kAlbumSaveFailed) << int(fault.kind);
        EXPECT_TRUE(ops->changed()) << int(fault.kind);
        const int saved = engine.savedAlbums();
        EXPECT_TRUE(ops->SaveAlbumIfChanged()) << int(fault.kind);
        EXPECT_EQ(engine.savedAlbums(), saved + 1) << int(fault.kind);
        EXPECT_FALSE(ops->changed()) << int(fault.kind);
    }
}

// camera_sim answering the vision commands itself, from an album of its own: a camera that knew people
// before this program folder did (a new folder, another computer).
class CameraAlbumTest : public testing::Test {
protected:
    void SetUp() override
    {
        const TavikW_Result init = TavikW_LocalInitialize();
        ASSERT_TRUE(init == 1 || init == 4) << init;
        ASSERT_EQ(device.LocalConnect(cam.options().address.c_str(), cam.options().password.c_str()), 1);
        device.fastDownload = 0;
    }
    void TearDown() override
    {
        TavikW_LocalDisconnect(device.handle);
        TavikW_LocalFinalize();
    }

    // An answer other than ok throws.
    void vision(const std::string& line) { cam.control().command("vision " + line); }
    // The camera's album holds user id, registered from the face of the person of the same number.
    void cameraKnows(int32_t id, const std::string& name)
    {
        vision("album " + std::to_string(id) + " " + std::to_string(id) + " " + name);
    }
    // The user the camera recognises the person as when the person is alone in front of it.
    int32_t recognised(int person)
    {
        vision("scenes_clear");
        vision("people 1 " + std::to_string(person));
        uint8_t flags[TavikW_FlagCount] = {};
        flags[TavikW_Flag_Face] = flags[TavikW_Flag_Recognition] = 1;
        CDetectionResult result;
        ImageBytes none;
        EXPECT_EQ(device.ExecuteDetection(flags, 1, &result, &none), 1);
        return result.faces.size() == 1 ? result.faces[0].recognitionUserId : -2;
    }
    std::string cameraName(int32_t id) { return CameraName(device.handle, id); }
    std::vector<int32_t> cameraFaces(int32_t id) { return CameraFaces(device.handle, id); }

    WorkingFolder folder_;
    camera_sim::Process cam;
    CCameraManager manager;
    CVisionDevice& device = *manager.device;
};

// The README's real-camera case: the camera knows Aoki and Baba as users 0 and 1, the new program folder
// nobody. The person registered there becomes user 2; Aoki and Baba keep their names and faces.
TEST_F(CameraAlbumTest, ANewFolderRegistersANewPersonBesideThoseTheCameraKnows)
{
    cameraKnows(0, "Aoki");
    cameraKnows(1, "Baba");
    CRegistModel model;
    CRegistOperations ops(&manager, &model);
    ASSERT_TRUE(ops.AddUser(CWideString(L"Chiba")));
    EXPECT_EQ(ops.message, kNameSet);
    vision("scenes_clear");
    vision("people 1 2");
    ASSERT_TRUE(ops.RegisterFace(2));
    EXPECT_EQ(ops.message, kRegistered);

    EXPECT_EQ(folder_.Bytes("DB/RegistData/User.dat"), Utf16File(L"002\r\n"));
    EXPECT_EQ(folder_.Bytes("DB/RegistData/002/UserInfo.dat"), Utf16File(L"2\r\nChiba\r\n0\r\n"));
    const std::string names[] = {"Aoki", "Baba", "Chiba"};
    for (int32_t id = 0; id < 3; ++id) {
        EXPECT_EQ(cameraName(id), names[id]) << id;
        EXPECT_EQ(cameraFaces(id), std::vector<int32_t>{0}) << id;
        EXPECT_EQ(recognised(id), id) << "person " << id;
    }
    EXPECT_TRUE(ops.SaveAlbumIfChanged());
}

// Where the camera and the folder agree the ids are those the folder alone gives; where the camera holds
// faces under ids the folder does not know, those ids are passed over.
TEST_F(CameraAlbumTest, TheNewIdIsTheSmallestFreeInTheFolderAndWithoutFacesOnTheCamera)
{
    struct Case {
        const char* what;
        std::vector<int32_t> camera;  // users holding a face on the camera
        std::vector<int32_t> folder;  // users of the program folder
        int32_t newId;
    } cases[] = {
        {"both empty", {}, {}, 0},
        {"folder and camera agree", {0, 1}, {0, 1}, 2},
        {"a user deleted on both", {1}, {1}, 0},
        {"a new folder", {0, 1}, {}, 2},
        {"the camera knows a user between the folder's", {0, 2}, {0}, 1},
        {"gaps on both", {1, 3}, {0, 2}, 4},
        {"the camera lost the folder's users", {}, {0, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vision("reset");
        std::filesystem::remove_all("DB");
        for (int32_t id : c.camera)
            cameraKnows(id, "Cam" + std::to_string(id));
        {
            CRegistModel folder;
            for (int32_t id : c.folder)
                ASSERT_EQ(folder.manager.AddUser(id, CWideString(L"Pc" + std::to_wstring(id))), 0);
        }
        CRegistModel model;
        CRegistOperations ops(&manager, &model);
        ASSERT_TRUE(ops.AddUser(CWideString(L"New")));
        EXPECT_EQ(ops.message, kNameSet);
        EXPECT_EQ(cameraName(c.newId), "New");
        EXPECT_NE(model.manager.FindUser(c.newId), nullptr);
        EXPECT_EQ(model.manager.Users().size(), c.folder.size() + 1);
        for (int32_t id : c.camera) {
            EXPECT_EQ(cameraName(id), "Cam" + std::to_string(id)) << id;
            EXPECT_EQ(cameraFaces(id), std::vector<int32_t>{0}) << id;
        }
    }
}

// Without the camera's answer about its users no id is safe to name: nothing is named, nothing stored.
TEST_F(CameraAlbumTest, ACameraThatDoesNotSayWhichUsersItHoldsGetsNoNewUser)
{
    cameraKnows(0, "Aoki");
    for (const char* fault :
         {"status 0x00 header 5", "wrong_start 0x00 header", "total 0x00 header 1", "empty 0x00 header"}) {
        SCOPED_TRACE(fault);
        CRegistModel model;
        CRegistOperations ops(&manager, &model);
        vision(std::string("fault ") + fault);
        EXPECT_FALSE(ops.AddUser(CWideString(L"Chiba")));
        EXPECT_EQ(ops.message, kCameraUsersUnknown);
        EXPECT_FALSE(ops.changed());
        EXPECT_EQ(cameraName(0), "Aoki");
        EXPECT_EQ(cameraName(1), "");
        EXPECT_TRUE(model.manager.Users().empty());
        EXPECT_FALSE(folder_.Exists("DB/RegistData/User.dat"));
    }
    // The next try, the camera answering again, goes ahead.
    CRegistModel model;
    CRegistOperations ops(&manager, &model);
    ASSERT_TRUE(ops.AddUser(CWideString(L"Chiba")));
    EXPECT_EQ(cameraName(1), "Chiba");
    EXPECT_EQ(cameraName(0), "Aoki");
}

// A camera holding faces under every id leaves none for a new user: nobody is renamed.
TEST_F(CameraAlbumTest, ACameraWithFacesUnderEveryIdGetsNoNewUser)
{
    for (int32_t id = 0; id < kMaxUsers; ++id)
        vision("album " + std::to_string(id) + " " + std::to_string(id % 100) + " Cam" + std::to_string(id));
    CRegistModel model;
    CRegistOperations ops(&manager, &model);
    EXPECT_FALSE(ops.AddUser(CWideString(L"Chiba")));
    EXPECT_EQ(ops.message, kNameSetFailed);
    EXPECT_FALSE(ops.changed());
    for (int32_t id : {0, 250, kMaxUsers - 1})
        EXPECT_EQ(cameraName(id), "Cam" + std::to_string(id)) << id;
    EXPECT_TRUE(model.manager.Users().empty());
}

}  // namespace
