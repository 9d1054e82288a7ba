// The multi-part transfers against camera_sim: the vision file download and the firmware upload.
#include "camera_fixture.h"
#include "tarn_command.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Downloads file type 3, "face.jpg", from the simulator and keeps the size and buffer in members
// so that TearDown can free what a test leaves.
class DownloadTest : public CameraTest {
protected:
    QLX_Result Download(int32_t timeoutMs = 2000)
    {
        // Failed downloads are expected to leave size_ at 0 and buffer_ null.
        return QLX_DownloadFileFast(handle_, 3, "face.jpg", timeoutMs, &size_, &buffer_);
    }
    void TearDown() override
    {
        // Only a successful download leaves a buffer, and the library's own free releases it.
        if (buffer_)
            QLX_FreeFileBuffer(buffer_);
        CameraTest::TearDown();
    }

    Bytes Content(size_t n)
    {
        Bytes b(n);
        // The byte is i * 7 cut to 8 bits, so byte 37 holds 259 mod 256 = 3.
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<uint8_t>(i * 7);
        return b;
    }

    int32_t size_ = -1;
    void* buffer_ = nullptr;
};

TEST_F(DownloadTest, FileArrivesWholeInParts)
{
    Bytes content = Content(3000);
    control().putFile(3, "face.jpg", content);
    // 3000 bytes at 1024 per part come as parts of 1024, 1024 and 952.
    control().setFilePartSize(1024);
    ASSERT_EQ(Download(), QLX_Result_Success);
    ASSERT_EQ(size_, 3000);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(buffer_), static_cast<uint8_t*>(buffer_) + size_), content);
    Bytes request = received(0x10059);
    // The request is 263 bytes; bytes 1 to 4 carry the type big-endian, bytes 5 and 6 the name
    // length, then the name, while byte 0 is not checked.
    ASSERT_EQ(request.size(), 263u);
    EXPECT_EQ(Bytes(request.begin() + 1, request.begin() + 15), Bytes({0x00, 0x00, 0x00, 0x03,  // file type
                                                                       0x00, 0x08,              // name length
                                                                       'f', 'a', 'c', 'e', '.', 'j', 'p', 'g'}));
}

TEST_F(DownloadTest, LostPartEndsWithTheTimeout)
{
    control().putFile(3, "face.jpg", Content(3000));
    control().setFilePartSize(1024);
    control().dropFilePart(2);
    // With part 2 never sent, the download can end only on its 400 ms time-out.
    EXPECT_EQ(Download(400), QLX_Result_Timeout);
    EXPECT_EQ(size_, 0);
    EXPECT_EQ(buffer_, nullptr);
}

TEST_F(DownloadTest, HugeAnnouncedSizeIsRefusedWithoutAllocating)
{
    control().putFile(3, "face.jpg", Content(100));
    // An announced size of almost 4 GiB must be refused before any buffer is allocated.
    control().announceFileSize(0xFFFFFFF0u);
    EXPECT_EQ(Download(), QLX_Result_Failure);
    EXPECT_EQ(buffer_, nullptr);
    control().announceFileSize(0);
    EXPECT_EQ(Download(), QLX_Result_Success);  // the camera stays usable
}

TEST_F(DownloadTest, SecondHeaderEndsTheDownloadAsAFailure)
{
    // Header: 100 bytes in 2 parts; part 1 of 50 bytes; header again: 10 bytes; part 2 of 5 bytes, which
    // must not land at offset 50 of a 10-byte buffer.
    control().putFile(3, "face.jpg", Content(55));
    control().setFilePartSize(50);
    control().announceFileSize(100);
    control().sendFileHeaderAgain(1, 10, 1);
    // The 30 s time-out makes a quick Failure show that the second header ended the download.
    EXPECT_EQ(Download(30000), QLX_Result_Failure);  // at once, not after the time-out
    EXPECT_EQ(size_, 0);
    EXPECT_EQ(buffer_, nullptr);

    control().announceFileSize(0);
    control().sendFileHeaderAgain(0, 0, 0);
    ASSERT_EQ(Download(), QLX_Result_Success);  // nothing of the broken download is left behind
    EXPECT_EQ(size_, 55);
}

TEST_F(DownloadTest, SecondDownloadAnswersBusyAtOnce)
{
    Bytes content = Content(2048);
    control().putFile(3, "face.jpg", content);
    control().setFilePartSize(1024);
    control().dropFilePart(2);  // the last part: holds the first download open until the test sends it
    std::atomic<QLX_Result> first{QLX_Result_Failure};
    // The first download runs on its own thread with 60 s to wait, while this thread tries a
    // second one.
    std::thread t([&] { first = Download(60000); });
    // Waiting for the first request makes the second call overlap a download already in progress.
    auto request = control().waitFrame(0x10059, suite::kPatience);
    ASSERT_TRUE(request);
    int32_t size = -1;
    void* buffer = nullptr;
    // Busy comes back at once, and the caller's buffer stays null.
    EXPECT_EQ(QLX_DownloadFileFast(handle_, 3, "face.jpg", 60000, &size, &buffer), QLX_Result_Busy);
    EXPECT_EQ(buffer, nullptr);

    // Part 2 goes in only behind part 1, or it would be refused as out of order.
    tarn_command_state& st = tarn_command_record(tarn_find_cameraIndex(cam_->options().address.c_str()));
    // fileLastPart is read under the library's own mutex until part 1 has been taken.
    ASSERT_TRUE(suite::WaitFor([&] {
        std::lock_guard<std::mutex> lock(st.m);
        return st.fileLastPart == 1;
    }));
    // Seven header bytes and 1024 of payload; part[2] = 2 makes bytes 1-2 read 2, and part[5] = 4
    // makes bytes 3-6 read 0x400 = 1024.
    Bytes part(7 + 1024);
    part[0] = request->data.at(0);  // sequence, part 2 (bytes 1-2), 1024 bytes (bytes 3-6)
    part[2] = 2;
    part[5] = 4;
    // Bytes 1024 to 2047 of the content finish the 2048-byte file.
    std::copy(content.begin() + 1024, content.begin() + 2048, part.begin() + 7);
    control().notify(0x80004, part);
    t.join();
    EXPECT_EQ(first, QLX_Result_Success);
    EXPECT_EQ(size_, 2048);
}

TEST_F(DownloadTest, UnknownFileMapsTheDeviceResult)
{
    // No file was put on the simulator, so its error comes back mapped to NotFound.
    EXPECT_EQ(Download(), QLX_Result_NotFound);  // device result -11
    EXPECT_EQ(buffer_, nullptr);
}

class UploadTest : public CameraTest {
protected:
    // Writes image_, whose bytes are i * 13 + 1 cut to 8 bits, to firmware.bin in the test's own
    // folder.
    std::string WriteImage(size_t size)
    {
        image_.resize(size);
        for (size_t i = 0; i < size; ++i)
            image_[i] = static_cast<uint8_t>(i * 13 + 1);
        std::string path = dir_.file("firmware.bin");
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(image_.data(), 1, image_.size(), f);
        fclose(f);
        return path;
    }

    suite::TempDir dir_;
    Bytes image_;
};

TEST_F(UploadTest, ImageArrivesInPartsAndBothResultsAreAwaited)
{
    // 128 + 3 * 1368 + 5 = 4237 bytes.
    std::string path = WriteImage(128 + 1368 * 3 + 5);
    control().setProgressEvery(1);
    ASSERT_EQ(QLX_LocalUpdateFirmware(handle_, path.c_str()), QLX_Result_Success);
    EXPECT_EQ(control().uploadedImage(), image_);
}

TEST_F(UploadTest, CameraRefusingTheUpdateGivesFailure)
{
    std::string path = WriteImage(129);
    control().setUpdateResult(2, 0);
    EXPECT_EQ(QLX_LocalUpdateFirmware(handle_, path.c_str()), QLX_Result_Failure);
}

TEST_F(UploadTest, BrokenHeaderIsInvalidData)
{
    std::string path = WriteImage(129);
    control().setResult(0x1005D, 2);
    EXPECT_EQ(QLX_LocalUpdateFirmware(handle_, path.c_str()), QLX_Result_InvalidData);
}

TEST_F(UploadTest, ImageOfOnlyAHeaderIsRefusedWithoutTraffic)
{
    // 128 bytes are refused, while the 129 of the other tests are sent; no frame goes to the
    // camera.
    std::string path = WriteImage(128);
    EXPECT_EQ(QLX_LocalUpdateFirmware(handle_, path.c_str()), QLX_Result_InvalidParameter);
    EXPECT_TRUE(control().frames(0x1005D).empty());
    // A path with no file behind it gives NotFound.
    EXPECT_EQ(QLX_LocalUpdateFirmware(handle_, dir_.file("missing.bin").c_str()), QLX_Result_NotFound);
}

}  // namespace
