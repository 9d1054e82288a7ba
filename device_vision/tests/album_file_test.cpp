// Face registration, users, the album and device files against the simulated camera.
#include "exchange_fixture.h"

#include <turbojpeg.h>

#include <cstring>
#include <numeric>

using namespace tavikw_test;
using camera_sim::vision::FaultKind;
using camera_sim::vision::RandomScene;

namespace {

// Fills n bytes with seed + 7*i + i/256, truncated to a byte, so each 256-byte run is shifted by
// one against the last and adjacent blocks differ. For seed 1: byte 0 is 1, byte 1 is 8, byte 256
// is (1 + 1792 + 1) mod 256 = 2.
Bytes Pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return b;
}

// Reads a fixed-size name field up to its first NUL, or all size bytes if it has none, so an
// unterminated field never reads past its end.
std::string Name(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

using Album = Exchange;

TEST_F(Album, RegistrationByFacesInView)
{
    struct Case {
        int faces;
        TavikW_Result result;
        uint8_t status;
    };
    // Each case is the number of faces in view, with the result and status that registration must
    // give: none gives 30 with status 1, two give 31 with status 2, and exactly one succeeds.
    for (const Case& c : {Case{0, 30, 1}, Case{2, 31, 2}, Case{1, 1, 0}}) {
        cam.clearScenes();
        const auto scene = RandomScene(11, 0, 0, c.faces, 0);
        cam.addScene(scene);
        TavikW_DetectionResult r;
        // Only flag 3 is set, so the detection looks for faces alone.
        const int32_t faceFlag[TavikW_FlagCount] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(TavikW_ExecuteDetection(handle, faceFlag, &r, &status), 1);
        // Drops the detection's packets so the next takeSent holds only the registration request.
        takeSent();
        int32_t face[4] = {};
        TavikW_FileInfo image{};
        EXPECT_EQ(TavikW_RegisterFace(handle, 499, 9, face, &image, &status), c.result) << c.faces;
        EXPECT_EQ(status, c.status);
        // User 499 is 0x01F3, sent little-endian as F3 01. The same request goes out in all three
        // cases, so the count of faces is judged by the camera and not by the library.
        const Bytes request = {
            0x7E, 0x50,              // register face
            0x03, 0x00, 0x00, 0x00,  // payload length 3
            0xF3, 0x01,              // user 499
            0x09,                    // data item 9
        };
        EXPECT_EQ(takeSent().at(0), request);
        if (c.faces == 1) {
            EXPECT_EQ(face[0], scene.faces[0].box.x);
            EXPECT_EQ(face[1], scene.faces[0].box.y);
            EXPECT_EQ(face[2], scene.faces[0].box.size);
            EXPECT_EQ(face[3], scene.faces[0].box.confidence);
            EXPECT_EQ(Name(image.name, 40), "face_499_9.jpg");
            // The reported size must match the bytes the simulated camera stored under the
            // returned file id.
            EXPECT_EQ(image.size, static_cast<int32_t>(cam.fileData(image.fileId)->size()));
        }
    }
    int32_t face[4];
    TavikW_FileInfo image;
    // User 499 and item 9 are accepted above, while user 500, user -1 and item 10 are refused with
    // 2 before anything is sent.
    EXPECT_EQ(TavikW_RegisterFace(handle, 500, 0, face, &image, &status), 2);
    EXPECT_EQ(TavikW_RegisterFace(handle, 0, 10, face, &image, &status), 2);
    EXPECT_EQ(TavikW_RegisterFace(handle, -1, 0, face, &image, &status), 2);
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(Album, UserNamesDataAndRegistrationBits)
{
    const uint8_t name[] = "Hanna";
    ASSERT_EQ(TavikW_SetUserName(handle, 3, name, &status), 1);
    // Payload 46 is 2 bytes of user id (3, little-endian) followed by the 44-byte name field.
    Bytes request = {0x7E, 0x51, 46, 0, 0, 0, 0x03, 0x00, 'H', 'a', 'n', 'n', 'a'};
    request.resize(6 + 46, 0);  // the name field is zero-padded to 44 bytes
    EXPECT_EQ(takeSent().at(0), request);
    uint8_t back[44];
    // Filling the buffer with 0x55 makes any byte the export leaves unwritten visible; back[43]
    // being 0 shows that the whole field is written, padding included.
    std::memset(back, 0x55, sizeof back);
    ASSERT_EQ(TavikW_GetUserName(handle, 3, back, &status), 1);
    EXPECT_EQ(Name(reinterpret_cast<char*>(back), 44), "Hanna");
    EXPECT_EQ(back[43], 0);

    cam.addScene(RandomScene(12, 0, 0, 1, 0));
    int32_t face[4];
    TavikW_FileInfo image;
    // Registers items 0, 2 and 9 for user 3 against the single face in view.
    for (int item : {0, 2, 9})
        ASSERT_EQ(TavikW_RegisterFace(handle, 3, item, face, &image, &status), 1);
    int32_t registered[10];
    ASSERT_EQ(TavikW_GetUserRegistration(handle, 3, registered, &status), 1);
    // The registration array is indexed by data item, so exactly slots 0, 2 and 9 are set.
    EXPECT_EQ(std::vector<int32_t>(registered, registered + 10), (std::vector<int32_t>{1, 0, 1, 0, 0, 0, 0, 0, 0, 1}));

    takeSent();
    // Deleting one item goes out as a pass-through packet (code 0x00) wrapping inner command 0x11
    // with user and item.
    ASSERT_EQ(TavikW_DeleteUserData(handle, 3, 2, &status), 1);
    const Bytes deleteItem = {
        0x7E, 0x00, 0x07, 0x00, 0x00, 0x00,  // pass-through, payload 7
        0xFE, 0x11, 0x03, 0x00,              // inner 0x11, 3 bytes
        0x03, 0x00, 0x02,                    // user 3, item 2
    };
    EXPECT_EQ(takeSent().at(0), deleteItem);
    ASSERT_EQ(TavikW_GetUserRegistration(handle, 3, registered, &status), 1);
    EXPECT_EQ(registered[2], 0);
    takeSent();
    // Item -1 deletes the whole user, sent as inner command 0x12 with the user alone. Item -2
    // below is refused with 2.
    ASSERT_EQ(TavikW_DeleteUserData(handle, 3, -1, &status), 1);
    const Bytes deleteUser = {
        0x7E, 0x00, 0x06, 0x00, 0x00, 0x00,  // pass-through, payload 6
        0xFE, 0x12, 0x02, 0x00,              // inner 0x12, 2 bytes
        0x03, 0x00,                          // user 3
    };
    EXPECT_EQ(takeSent().at(0), deleteUser);
    EXPECT_EQ(TavikW_DeleteUserData(handle, 3, -2, &status), 2);
    EXPECT_EQ(TavikW_DeleteAllUsers(handle, &status), 1);
    EXPECT_EQ(status, 0);
}

TEST_F(Album, ReadWriteAndSave)
{
    const uint8_t name[] = "Ode";
    ASSERT_EQ(TavikW_SetUserName(handle, 7, name, &status), 1);
    int32_t size = -1;
    ASSERT_EQ(TavikW_GetAlbumSize(handle, &size, &status), 1);
    // With the single user 7 named "Ode", the album is 48 bytes; the user id is at byte 0 and the
    // name starts at byte 4.
    ASSERT_EQ(size, 48);
    Bytes album(static_cast<size_t>(size));
    ASSERT_EQ(TavikW_ReadAlbum(handle, album.data(), &status), 1);
    EXPECT_EQ(album[0], 7);
    EXPECT_EQ(album[4], 'O');

    // Deleting every user and writing the saved bytes back must restore user 7 and its name.
    ASSERT_EQ(TavikW_DeleteAllUsers(handle, &status), 1);
    ASSERT_EQ(TavikW_WriteAlbum(handle, size, album.data(), &status), 1);
    EXPECT_EQ(status, 0);
    uint8_t back[44];
    ASSERT_EQ(TavikW_GetUserName(handle, 7, back, &status), 1);
    EXPECT_EQ(Name(reinterpret_cast<char*>(back), 44), "Ode");
    ASSERT_EQ(TavikW_SaveAlbum(handle, &status), 1);
    EXPECT_EQ(cam.savedAlbums(), 1);
    // A length of 0 and a length of 0x200001 (one past 0x200000) are both refused with 2.
    EXPECT_EQ(TavikW_WriteAlbum(handle, 0, album.data(), &status), 2);
    EXPECT_EQ(TavikW_WriteAlbum(handle, 0x200001, album.data(), &status), 2);
}

TEST_F(Album, ReadIsBoundByTheReportedSize)
{
    const uint8_t name[] = "Ode";
    ASSERT_EQ(TavikW_SetUserName(handle, 7, name, &status), 1);
    Bytes album(1, 0xEE);
    // Reading before any GetAlbumSize gives 40, because there is no reported size to bound the
    // read.
    EXPECT_EQ(TavikW_ReadAlbum(handle, album.data(), &status), 40);  // no size reported yet
    int32_t size = -1;
    ASSERT_EQ(TavikW_GetAlbumSize(handle, &size, &status), 1);
    album.assign(static_cast<size_t>(size), 0xEE);
    // Adding user 8 makes the camera's album larger than the size reported at the previous line.
    ASSERT_EQ(TavikW_SetUserName(handle, 8, name, &status), 1);  // the album grows on the camera
    EXPECT_EQ(TavikW_ReadAlbum(handle, album.data(), &status), 40);
    // The refused read must leave every byte of the caller's buffer at 0xEE.
    EXPECT_EQ(album, Bytes(static_cast<size_t>(size), 0xEE));
    // Deleting user 8 brings the album back to the reported size, so the same read now succeeds.
    ASSERT_EQ(TavikW_DeleteUserData(handle, 8, -1, &status), 1);  // back to the reported size: it fits
    EXPECT_EQ(TavikW_ReadAlbum(handle, album.data(), &status), 1);
    EXPECT_EQ(album[0], 7);
}

TEST_F(Album, NegativeAlbumSizeIsMalformed)
{
    // Prepare (no data), find file 0 of the album kind -> id 5, its size -> -4.
    const Bytes noData = {0x7E, 0x00, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A header that announces 4 bytes in 1 block. Each of the 4-byte block replies below is a
    // packet of code 0x00 with payload length 4.
    const Bytes fourBytes = {0x7E, 0x00, 8, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};
    // The replies in order: the empty reply to the prepare step, then the header and block with id
    // 5, then the header and block with 0xFFFFFFFC, which is -4 as a signed little-endian value.
    for (const Bytes& r : {noData, fourBytes, Bytes{0x7E, 0x00, 4, 0, 0, 0, 5, 0, 0, 0}, fourBytes,
                           Bytes{0x7E, 0x00, 4, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0xFF}})
        link.queueReply(r);
    int32_t size = 99;
    EXPECT_EQ(TavikW_GetAlbumSize(handle, &size, &status), 40);
    // The negative size gives 40 and sets the output to 0, overwriting the caller's 99.
    EXPECT_EQ(size, 0);
}

using Files = Exchange;

TEST_F(Files, WriteFileKindsAndBlocks)
{
    struct Case {
        const char* name;
        TavikW_Result result;
        uint8_t mask;
    };
    const Bytes data = Pattern(10, 1);
    // The kind mask comes from the text after the last dot ("a.b.txt" is txt), and matching is
    // case-sensitive. A name with no base, no extension, or no dot at all is refused with 2 and
    // sends nothing.
    for (const Case& c :
         {Case{"x.jpg", 1, 0x20}, Case{"a.b.txt", 1, 0x04}, Case{"s.wav", 1, 0x08}, Case{"l.log", 1, 0x02},
          Case{"v.yuv", 1, 0x40}, Case{".log", 2, 0}, Case{"x.JPG", 2, 0}, Case{"x.", 2, 0}, Case{"noext", 2, 0}}) {
        EXPECT_EQ(TavikW_WriteFile(handle, c.name, 10, data.data(), &status), c.result) << c.name;
        const auto sent = takeSent();
        if (c.result == 1) {
            // One file of 10 bytes takes four packets: the upload start, its block, one data block
            // and the end.
            ASSERT_EQ(sent.size(), 2u + 1 + 1) << c.name;  // start and its block, one data block, end
            // Byte 6 is the first payload byte, the low byte of the kind mask.
            EXPECT_EQ(sent[0][6], c.mask) << c.name;
        } else {
            EXPECT_TRUE(sent.empty()) << c.name;
        }
    }
    // Data goes in 1024-byte blocks, rounded up: 1024 bytes take 1 block, 2048 take 2 and 2049
    // take 3.
    for (auto [size, blocks] : {std::pair{2048, 2}, {2049, 3}, {1024, 1}}) {
        const Bytes big = Pattern(static_cast<size_t>(size), 3);
        ASSERT_EQ(TavikW_WriteFile(handle, "big.log", size, big.data(), &status), 1);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(takeSent().size(), 2u + static_cast<size_t>(blocks) + 1) << size;
    }
    // Payload 46 is a 2-byte kind, a 4-byte little-endian size (00 04 00 00 is 1024) and a 40-byte
    // name field, zero-padded by the resize below.
    const Bytes start = {
        0x7E, 0x20, 46,   0,    0,   0,  // upload start, payload 46
        0x02, 0x00,                      // log kind
        0x00, 0x04, 0x00, 0x00,          // 1024 bytes
        'b',  'i',  'g',  '.',  'l', 'o', 'g',
    };
    // The result is not checked here; only the start packet's layout is.
    TavikW_WriteFile(handle, "big.log", 1024, Pattern(1024, 3).data(), &status);
    Bytes expected = start;
    expected.resize(6 + 46, 0);
    EXPECT_EQ(takeSent().at(0), expected);
    // A size of 0x200001 is refused with 2, as with WriteAlbum.
    EXPECT_EQ(TavikW_WriteFile(handle, "big.log", 0x200001, data.data(), &status), 2);
}

TEST_F(Files, ListAndReadWholeFilesOfEverySize)
{
    // Sizes 0, 1, 1024, 1025 and 5000 cover an empty file and the edges of the 1024-byte block.
    for (size_t size : {size_t{0}, size_t{1}, size_t{1024}, size_t{1025}, size_t{5000}})
        cam.addFile(0x04, "t" + std::to_string(size) + ".txt", Pattern(size, static_cast<uint8_t>(size)));
    int32_t count = 0;
    // Kind 3 counts the 0x04 files, and kind 6 below goes out as mask 0x20, so kind k selects bit
    // k-1 for these two. Kinds 1 and 5 are refused without sending.
    ASSERT_EQ(TavikW_GetFileCount(handle, 3, &count, &status), 1);
    EXPECT_EQ(count, 5);
    for (int32_t index = 0; index < 5; ++index) {
        TavikW_FileInfo info{};
        ASSERT_EQ(TavikW_GetFileInfo(handle, 3, index, &info, &status), 1);
        takeSent();
        Bytes data(static_cast<size_t>(info.size) + 1, 0xEE);
        ASSERT_EQ(TavikW_ReadFile(handle, &info, data.data(), &status), 1) << index;
        EXPECT_EQ(status, 0);
        data.pop_back();
        EXPECT_EQ(data, *cam.fileData(info.fileId)) << Name(info.name, 40);
        // One read request plus one fetch per 1024-byte block: 5000 bytes take 1 + 5 = 6 packets,
        // and an empty file takes 1.
        EXPECT_EQ(takeSent().size(), 1 + (data.size() + 1023) / 1024);
    }
    TavikW_FileInfo past{};
    // Filling the name with 'x' makes it visible whether an index past the end clears the name
    // field.
    std::memset(past.name, 'x', sizeof past.name);
    // Index 5 is one past the last file; it still succeeds, with file id -1, size 0 and an empty
    // name.
    ASSERT_EQ(TavikW_GetFileInfo(handle, 3, 5, &past, &status), 1);
    EXPECT_EQ(past.fileId, -1);
    EXPECT_EQ(past.size, 0);
    EXPECT_EQ(Name(past.name, 40), "");

    takeSent();
    EXPECT_EQ(TavikW_GetFileCount(handle, 1, &count, &status), 2);
    EXPECT_EQ(TavikW_GetFileCount(handle, 5, &count, &status), 2);
    EXPECT_TRUE(takeSent().empty());
    ASSERT_EQ(TavikW_GetFileCount(handle, 6, &count, &status), 1);
    EXPECT_EQ(takeSent().at(0), (Bytes{0x7E, 0x10, 2, 0, 0, 0, 0x20, 0x00}));

    TavikW_FileInfo wrong{};
    // The file really holds 100 bytes, so a claimed size of 99 gives 40, while a negative size is
    // refused with 2.
    wrong.fileId = cam.addFile(0x04, "w.txt", Pattern(100, 0));
    wrong.size = 99;
    Bytes data(100);
    EXPECT_EQ(TavikW_ReadFile(handle, &wrong, data.data(), &status), 40);
    wrong.size = -1;
    EXPECT_EQ(TavikW_ReadFile(handle, &wrong, data.data(), &status), 2);
}

TEST_F(Files, DeleteRequestAndVersionText)
{
    const int32_t id = cam.addFile(0x08, "chime.wav", Pattern(30, 0));
    TavikW_FileInfo info{};
    // With one file on the camera, RequestFile fills the info with that file's id, name and size.
    ASSERT_EQ(TavikW_RequestFile(handle, &info, &status), 1);
    EXPECT_EQ(info.fileId, id);
    EXPECT_EQ(Name(info.name, 40), "chime.wav");
    EXPECT_EQ(info.size, 30);
    ASSERT_EQ(TavikW_DeleteFile(handle, &info, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(cam.fileData(id));
    // Deleting a file that is already gone still returns 1, and the camera's missing-file status
    // comes back in status.
    ASSERT_EQ(TavikW_DeleteFile(handle, &info, &status), 1);
    EXPECT_EQ(status, camera_sim::vision::noFileStatus);

    uint8_t text[256];
    // Text 13 is accepted, while 14 and -1 are refused with 2.
    ASSERT_EQ(TavikW_GetDeviceVersionText(handle, 13, text, &status), 1);
    EXPECT_EQ(Name(reinterpret_cast<char*>(text), 256), "camera_sim vision unit, text 13");
    EXPECT_EQ(TavikW_GetDeviceVersionText(handle, 14, text, &status), 2);
    EXPECT_EQ(TavikW_GetDeviceVersionText(handle, -1, text, &status), 2);
}

TEST_F(Files, DetectionImageIsAJpegOfTheAnnouncedSize)
{
    cam.addScene(RandomScene(21, 2, 1, 3, 1));
    const int32_t flags[TavikW_FlagCount] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    TavikW_DetectionResult r;
    ASSERT_EQ(TavikW_ExecuteDetection(handle, flags, &r, &status), 1);
    int32_t size = 0;
    ASSERT_EQ(TavikW_GetDetectionImageSize(handle, &size, &status), 1);
    ASSERT_GT(size, 0);
    Bytes jpeg(static_cast<size_t>(size));
    // The image must be read with exactly the announced size. One byte more gives 40 and 0 is
    // refused with 2.
    ASSERT_EQ(TavikW_ReadDetectionImage(handle, size, jpeg.data(), &status), 1);
    // TurboJPEG parses only the header, which shows the bytes form a 320x240 JPEG.
    tjhandle tj = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    EXPECT_EQ(tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height,
                                  &subsampling, &colorspace),
              0);
    tjDestroy(tj);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(TavikW_ReadDetectionImage(handle, size + 1, jpeg.data(), &status), 40);
    EXPECT_EQ(TavikW_ReadDetectionImage(handle, 0, jpeg.data(), &status), 2);
}
