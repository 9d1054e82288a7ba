/*
 * Checks the user database files that CRegistModel and its CRegUserInfoMngr write and read. These
 * are User.dat listing the ids, one folder per three-digit id holding UserInfo.dat, the NN pixel
 * files with their NN.dat records, and the RegistCount counter in TillworkApp.ini. Text files are
 * UTF-16 with CRLF lines. Cases pin exact bytes, then load a fresh model to see what survives a
 * restart, and feed in damaged folders, names and image files to see what is refused or skipped.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <cwchar>

#include "face_image_file.h"
#include "regist_model.h"
#include "utf16.h"
#include "working_folder.h"

namespace {

// Fills plane 0 with seed + 7 * i, wrapping at 256, so a shifted or truncated copy no longer
// matches.
CImageData Pattern(int32_t width, int32_t height, uint8_t seed)
{
    CImageData image(nullptr, nullptr, nullptr, width, height, kImageFormatBgr24, true);
    for (int32_t i = 0; i < image.Size(0); ++i)
        image.planes[0][i] = uint8_t(seed + i * 7);
    return image;
}

// Gives the little-endian bytes of v, as the image file header stores them: 64 becomes 40 00 00
// 00.
std::string Le32(int32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(char((uint32_t(v) >> (8 * i)) & 0xFF));
    return s;
}

// Returns the local date as YYYY/MM/DD, the form written on the second line of NN.dat. Sixteen
// wide characters hold the ten characters and the terminator.
std::wstring Today()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    wchar_t text[16];
    std::wcsftime(text, 16, L"%Y/%m/%d", &local);
    return text;
}

// The user id must exist, because FindUser's result is used without a check.
std::vector<int32_t> ImageNumbers(const CRegUserInfoMngr& m, int32_t id)
{
    std::vector<int32_t> numbers;
    for (const FaceImageInfo& info : m.FindUser(id)->ListImages())
        numbers.push_back(info.imageNumber);
    return numbers;
}

class UserDatabaseTest : public ::testing::Test {
protected:
    // A user folder as the files would hold it; the image files only for the numbers given.
    void PutUser(const std::string& folder, const std::wstring& info, std::initializer_list<int> imageFiles)
    {
        folder_.Write("DB/RegistData/" + folder + "/UserInfo.dat", Utf16File(info));
        // Only the NN.dat records are written and never the pixel files, so these users'
        // thumbnails have nothing to load.
        for (int n : imageFiles) {
            char name[8];
            std::snprintf(name, sizeof name, "%02d", n);
            folder_.Write("DB/RegistData/" + folder + "/" + name + ".dat",
                          Utf16File(std::to_wstring(n) + L"\r\n2024/05/01\r\n64\r\n64\r\n"));
        }
    }

    WorkingFolder folder_;
    CImageData face_ = Pattern(64, 64, 3);
};

}  // namespace

TEST_F(UserDatabaseTest, GoldenBytesOfEveryFile)
{
    CRegistModel model;
    // The default name is USER followed by the counter + 1, padded to three digits.
    EXPECT_EQ(model.DefaultUserName(), CWideString(L"USER001"));
    ASSERT_EQ(model.AddUser(L"山田,太郎"), 0);
    ASSERT_EQ(model.manager.AddImage(0, 0, face_), 0);

    EXPECT_EQ(folder_.Bytes("DB/RegistData/User.dat"), Utf16File(L"000\r\n"));
    // UserInfo.dat holds the id, the name, then the image numbers separated by commas. The comma
    // in the name stays inside the name's own line.
    EXPECT_EQ(folder_.Bytes("DB/RegistData/000/UserInfo.dat"), Utf16File(L"0\r\n山田,太郎\r\n0\r\n"));
    EXPECT_EQ(folder_.Bytes("DB/RegistData/000/00.dat"), Utf16File(L"0\r\n" + Today() + L"\r\n64\r\n64\r\n"));
    // The pixel file holds width, height and format as little-endian int32 values, followed by the
    // raw 64 * 64 * 3 bytes.
    EXPECT_EQ(folder_.Bytes("DB/RegistData/000/00"),
              Le32(64) + Le32(64) + Le32(kImageFormatBgr24) +
                  std::string(reinterpret_cast<const char*>(face_.planes[0]), 64 * 64 * 3));
    // Adding the user moved the counter to 1, so the next default name is USER002.
    EXPECT_EQ(folder_.Bytes("TillworkApp.ini"), "[AppInfo]\r\nRegistCount=1\r\n");
    EXPECT_EQ(model.DefaultUserName(), CWideString(L"USER002"));

    CRegistModel reloaded;
    CUserInfo user;
    ASSERT_EQ(reloaded.GetUser(0, &user), 0);
    EXPECT_EQ(user.name, CWideString(L"山田,太郎"));
    EXPECT_EQ(reloaded.HasRegisteredImage(), 1);
    reloaded.LoadThumbnails(0);
    // Slot 0 holds image 0, and the next slot stays at -1, meaning empty.
    EXPECT_EQ(reloaded.thumbnails[0].imageNumber, 0);
    EXPECT_EQ(reloaded.thumbnails[1].imageNumber, -1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reloaded.thumbnails[0].image.planes[0]), 64 * 64 * 3),
              std::string(reinterpret_cast<char*>(face_.planes[0]), 64 * 64 * 3));
}

// The counter from TillworkApp.ini is a count within range whatever the file says: the default name and
// the next registration never run past it.
TEST_F(UserDatabaseTest, TheRegistrationCounterIsReadAsABoundedCount)
{
    // A stored value above the bound is read as 999999: the default name becomes USER1000000, and
    // adding a user leaves the counter at 999999. Negative values are read as 0, giving USER001
    // and then 1. Deleting the user each round keeps id 0 free.
    const struct {
        const char* stored;
        const wchar_t* defaultName;
        const char* afterAdd;
    } cases[] = {
        {"2147483647", L"USER1000000", "999999"},
        {"999998", L"USER999999", "999999"},
        {"-2147483648", L"USER001", "1"},
        {"-1", L"USER001", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        folder_.Write("TillworkApp.ini", std::string("[AppInfo]\r\nRegistCount=") + c.stored + "\r\n");
        CRegistModel model;
        EXPECT_EQ(model.DefaultUserName(), CWideString(c.defaultName));
        const int32_t id = model.AddUser(L"name");
        ASSERT_GE(id, 0);
        EXPECT_EQ(folder_.Bytes("TillworkApp.ini"), std::string("[AppInfo]\r\nRegistCount=") + c.afterAdd + "\r\n");
        ASSERT_EQ(model.manager.DeleteUser(id), 0);
    }
}

TEST_F(UserDatabaseTest, IdsAndImageNumbersAreReused)
{
    CRegistModel model;
    ASSERT_EQ(model.AddUser(L"a"), 0);
    ASSERT_EQ(model.AddUser(L"b"), 1);
    // Deleting user 0 removes its folder. The next AddUser reuses id 0, which is appended after
    // 001 in User.dat.
    ASSERT_EQ(model.manager.DeleteUser(0), 0);
    EXPECT_FALSE(folder_.Exists("DB/RegistData/000"));
    EXPECT_EQ(model.AddUser(L"c"), 0);
    EXPECT_EQ(folder_.Bytes("DB/RegistData/User.dat"), Utf16File(L"001\r\n000\r\n"));

    for (int n : {0, 1, 2, 3})
        ASSERT_EQ(model.manager.AddImage(1, n, face_), 0);
    // Deleting image 2 removes its file and its number from UserInfo.dat. The free-number search
    // returns that lowest gap, 2, and returns -2 for an unknown user.
    ASSERT_EQ(model.manager.DeleteImage(1, 2), 0);
    EXPECT_EQ(folder_.Bytes("DB/RegistData/001/UserInfo.dat"), Utf16File(L"1\r\nb\r\n0,1,3\r\n"));
    EXPECT_FALSE(folder_.Exists("DB/RegistData/001/02"));
    EXPECT_EQ(model.manager.FindFreeImageNumber(1), 2);
    EXPECT_EQ(model.manager.FindFreeImageNumber(42), -2);
    EXPECT_EQ(model.manager.AddImage(1, 3, face_), -1) << "number in use";

    // Image number -1 deletes every image: the number line is left empty and the records are
    // removed, but the user folder stays.
    ASSERT_EQ(model.manager.DeleteImage(1, -1), 0);
    EXPECT_EQ(folder_.Bytes("DB/RegistData/001/UserInfo.dat"), Utf16File(L"1\r\nb\r\n\r\n"));
    EXPECT_FALSE(folder_.Exists("DB/RegistData/001/00.dat"));
    EXPECT_TRUE(folder_.Exists("DB/RegistData/001"));

    // The folder is named from the id, 002, and the name is only stored inside UserInfo.dat.
    ASSERT_EQ(model.AddUser(L"../../evil"), 2) << "a name is never part of a path";
    EXPECT_EQ(folder_.Bytes("DB/RegistData/002/UserInfo.dat"), Utf16File(L"2\r\n../../evil\r\n\r\n"));
    EXPECT_FALSE(folder_.Exists("evil"));

    // The second argument is the id allowed to hold the name. "b" clashes with user 1 unless that
    // id is 1, and the match is case-sensitive.
    EXPECT_FALSE(model.IsNameUnique(L"b", 0));
    EXPECT_TRUE(model.IsNameUnique(L"B", 0));
    EXPECT_TRUE(model.IsNameUnique(L"b", 1));
}

// UserInfo.dat holds the id, the name and the image numbers on lines of their own: a name with a line
// break came back after a restart as its first line, its user's images forgotten and handed out again.
TEST_F(UserDatabaseTest, NamesWithAControlCharacterAreRefusedAndTheImagesSurviveARestart)
{
    CRegistModel model;
    ASSERT_EQ(model.AddUser(L"Ann"), 0);
    ASSERT_EQ(model.manager.AddImage(0, 0, face_), 0);
    const std::string userList = folder_.Bytes("DB/RegistData/User.dat");
    const std::string userInfo = folder_.Bytes("DB/RegistData/000/UserInfo.dat");
    // Line breaks, tab, DEL, U+0085, NUL and other C0 controls each make AddUser and SetUserName
    // return -1. No file or counter changes, which is why the default name is still USER002.
    const std::wstring refused[] = {L"Ann\nx,1",
                                    L"Ann\n",
                                    L"Ann\r\n0,1",
                                    L"\rAnn",
                                    L"A\tnn",
                                    L"Ann\x7F",
                                    L"Ann\x85",
                                    std::wstring(L"A\0nn", 4),
                                    std::wstring(1, L'\x1F')};
    for (const std::wstring& name : refused) {
        EXPECT_EQ(model.AddUser(name), -1) << int(name.back());
        EXPECT_EQ(model.SetUserName(0, name), -1) << int(name.back());
    }
    EXPECT_EQ(folder_.Bytes("DB/RegistData/User.dat"), userList);
    EXPECT_EQ(folder_.Bytes("DB/RegistData/000/UserInfo.dat"), userInfo);
    EXPECT_FALSE(folder_.Exists("DB/RegistData/001"));
    EXPECT_EQ(model.DefaultUserName(), CWideString(L"USER002"));

    // Commas, blanks and letters of any script are a name's own.
    for (const wchar_t* name : {L"Ann,1", L" Ann ", L"山田\u3000太郎", L"Ann\u00A0B"}) {
        // Commas, leading and trailing blanks, U+3000 and U+00A0 all come back intact from a fresh
        // model. Image 0 stays taken, so the next free number is 1.
        ASSERT_EQ(model.SetUserName(0, name), 0) << CWideString(name).str().size();
        CRegistModel restarted;
        CUserInfo user;
        ASSERT_EQ(restarted.GetUser(0, &user), 0);
        EXPECT_EQ(user.name, CWideString(name));
        EXPECT_EQ(ImageNumbers(restarted.manager, 0), std::vector<int32_t>{0});
        EXPECT_EQ(restarted.manager.FindFreeImageNumber(0), 1);
    }
}

TEST_F(UserDatabaseTest, ABrokenFolderIsSkippedAndItsIdStaysTaken)
{
    // User.dat lists 000 to 002, but folder 001 has no UserInfo.dat, and 004 has a folder without
    // being listed.
    folder_.Write("DB/RegistData/User.dat", Utf16File(L"000\r\n001\r\n002\r\n"));
    PutUser("000", L"0\r\nzero\r\n\r\n", {});
    folder_.Write("DB/RegistData/001/junk", "x");  // no UserInfo.dat
    PutUser("002", L"2\r\ntwo\r\n\r\n", {});
    PutUser("004", L"4\r\nunlisted\r\n\r\n", {});

    CRegistModel model;
    std::vector<RegisteredUser> users;
    model.ListUsers(&users);
    // ListUsers skips 001, yet AddUser treats both 001 and 004 as taken. The new ids are therefore
    // 3 and then 5, 004's file is left as it was, and only the added ids are appended.
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].userId, 0);
    EXPECT_EQ(users[1].userId, 2);
    EXPECT_EQ(model.AddUser(L"new"), 3);
    EXPECT_EQ(model.AddUser(L"newer"), 5);
    EXPECT_EQ(folder_.Bytes("DB/RegistData/004/UserInfo.dat"), Utf16File(L"4\r\nunlisted\r\n\r\n"));
    EXPECT_EQ(folder_.Bytes("DB/RegistData/User.dat"), Utf16File(L"000\r\n001\r\n002\r\n003\r\n005\r\n"));
}

TEST_F(UserDatabaseTest, TheFolderNamesTheUser)
{
    // User.dat repeats 001 and lists 777, which has no folder, and -1. Folder 001's UserInfo.dat
    // claims id 0.
    folder_.Write("DB/RegistData/User.dat", Utf16File(L"000\r\n001\r\n001\r\n777\r\n-1\r\n"));
    PutUser("000", L"0\r\nzero\r\n\r\n", {});
    PutUser("001", L"0\r\ncopy\r\n\r\n", {});

    CRegistModel model;
    std::vector<RegisteredUser> users;
    model.ListUsers(&users);
    ASSERT_EQ(users.size(), 2u);
    // The user takes id 1 from its folder, not the 0 inside its file. The duplicate and the
    // entries without a folder are not listed.
    EXPECT_EQ(users[1].userId, 1);
    EXPECT_EQ(users[1].name, CWideString(L"copy"));
    // Deleting 1 touches only folder 001. User.dat is rewritten with 000 alone, dropping the
    // duplicate, 777 and -1.
    ASSERT_EQ(model.manager.DeleteUser(1), 0);
    EXPECT_TRUE(folder_.Exists("DB/RegistData/000/UserInfo.dat"));
    EXPECT_EQ(folder_.Bytes("DB/RegistData/User.dat"), Utf16File(L"000\r\n"));
}

TEST_F(UserDatabaseTest, OnlyUniqueImageNumbersWithTheirFilesAreLoaded)
{
    folder_.Write("DB/RegistData/User.dat", Utf16File(L"000\r\n001\r\n"));
    PutUser("000", L"0\r\neleven\r\n0,1,2,3,4,5,6,7,8,9,10\r\n", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // User 1's list holds -1 and 12, which are out of range, a repeated 3, the non-number x, and
    // 5, which has no record file.
    PutUser("001", L"1\r\nodd\r\n-1,12,3,3,x,5,7\r\n", {3, 7});

    CRegistModel model;
    // Only numbers 0 to 9 load for user 0, so 10 is left out. With all ten taken,
    // FindFreeImageNumber returns -1.
    EXPECT_EQ(ImageNumbers(model.manager, 0), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(ImageNumbers(model.manager, 1), (std::vector<int32_t>{3, 7})) << "5 has no MM.dat";
    EXPECT_EQ(model.manager.FindFreeImageNumber(0), -1);
    model.LoadThumbnails(0);  // no image files at all: the slots stay empty
    EXPECT_EQ(model.thumbnails[0].imageNumber, -1);
}

TEST_F(UserDatabaseTest, AnImageWithoutPixelsIsRefusedAndLeavesNoTrace)
{
    CRegistModel model;
    ASSERT_EQ(model.AddUser(L"a"), 0);
    std::string before = folder_.Bytes("DB/RegistData/000/UserInfo.dat");
    // An empty image, image number 10 and unknown user 7 are each refused with -1, and nothing is
    // written.
    EXPECT_EQ(model.manager.AddImage(0, 0, CImageData()), -1);
    EXPECT_EQ(model.manager.AddImage(0, 10, face_), -1);
    EXPECT_EQ(model.manager.AddImage(7, 0, face_), -1);
    EXPECT_EQ(folder_.Bytes("DB/RegistData/000/UserInfo.dat"), before);
    EXPECT_FALSE(folder_.Exists("DB/RegistData/000/00"));
    EXPECT_EQ(model.HasRegisteredImage(), 0);
}

TEST_F(UserDatabaseTest, ThumbnailsOfFacesOfNoSizeOrOutsideAreRefused)
{
    CImageData frame = Pattern(640, 360, 9);
    CRegistModel model;
    ASSERT_EQ(model.AddUser(L"a"), 0);
    struct Case {
        int32_t s, x, y, result;
    };
    // Size 0, a centre far outside the frame and the extreme INT32 pair each return -1. Size 150
    // centred at 960,540 succeeds on this 640x360 frame.
    for (const Case& c : {Case{0, 960, 540, -1}, Case{100, -500, 540, -1}, Case{100, 960, 99999, -1},
                          Case{INT32_MAX, INT32_MIN, 0, -1}, Case{150, 960, 540, 0}}) {
        CImageData thumbnail = Pattern(64, 64, 1);
        EXPECT_EQ(CRegistModel::MakeThumbnail(c.s, frame, &thumbnail, c.x, c.y), c.result) << c.s << " " << c.x;
    }
    // AddFaceImage refuses size 0 and stores the face at size 150, after which HasRegisteredImage
    // returns 1.
    EXPECT_EQ(model.AddFaceImage(frame, 0, 0, 0, 960, 540), -1);
    EXPECT_EQ(model.AddFaceImage(frame, 0, 0, 150, 960, 540), 0);
    EXPECT_EQ(model.HasRegisteredImage(), 1);
}

TEST_F(UserDatabaseTest, ImageFileHeadersMustFitTheFile)
{
    const std::string pixels(64 * 64 * 3, '\x11');
    struct Case {
        std::string bytes;
        int32_t result;
    };
    // The header is width, height and format. A read succeeds only when the header is whole, the
    // format is known, and the sizes are positive and call for exactly the pixel bytes present. A
    // file one byte short, negative sizes, an unknown format and sizes as large as 0x7FFFFFFF
    // squared or 0x40000000 by 4 all return -1.
    const Case cases[] = {
        {Le32(64) + Le32(64) + Le32(kImageFormatBgr24) + pixels, 0},
        {Le32(64) + Le32(64) + Le32(kImageFormatBgr24) + pixels.substr(1), -1},
        {Le32(64) + Le32(64), -1},
        {Le32(0x7FFFFFFF) + Le32(0x7FFFFFFF) + Le32(kImageFormatBgra32) + pixels, -1},
        {Le32(0x40000000) + Le32(4) + Le32(kImageFormatBgr24) + pixels, -1},
        {Le32(-64) + Le32(-64) + Le32(kImageFormatBgr24) + pixels, -1},
        {Le32(64) + Le32(64) + Le32(12345) + pixels, -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        folder_.Write("image", cases[i].bytes);
        CImageData image;
        EXPECT_EQ(ReadImageFile(L"./image", &image), cases[i].result) << i;
    }
}
