// libFuzzer target for the PC user database and the registration counter as the recognition program finds
// them on disk: the input is a list of files (User.dat, users' UserInfo.dat, face image files and their
// .dat records, TillworkApp.ini), each written whole, then the registration model loads them as the
// program does at start, lists the users, loads every user's thumbnails, makes the default name and adds
// a user. A count past its bound (users, images, the registration counter), a thumbnail of another size or
// a new user with an id out of range aborts like a crash.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_budget.h"
#include "fuzz_program_folder.h"
#include "regist_model.h"

namespace {

// The files the program reads, as a byte of the input picks them.
const char* const kFiles[] = {
    "DB/RegistData/User.dat",
    "DB/RegistData/000/UserInfo.dat",
    "DB/RegistData/000/00",
    "DB/RegistData/000/00.dat",
    "DB/RegistData/000/01",
    "DB/RegistData/000/01.dat",
    "DB/RegistData/001/UserInfo.dat",
    "DB/RegistData/001/00",
    "DB/RegistData/001/00.dat",
    "DB/RegistData/499/UserInfo.dat",
    "TillworkApp.ini",
};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

using fuzz_program_folder::Check;

// Each record: the file's number, a little-endian 16-bit length (cut to what is left) and the bytes.
void WriteFiles(const uint8_t* data, size_t size)
{
    std::filesystem::remove_all("DB");
    std::filesystem::remove("TillworkApp.ini");
    while (size >= 3) {
        const char* name = kFiles[data[0] % kFileCount];
        const size_t length = std::min<size_t>(size_t(data[1] | data[2] << 8), size - 3);
        std::filesystem::create_directories(
            std::filesystem::path(name).parent_path().empty() ? "." : std::filesystem::path(name).parent_path());
        std::ofstream(name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data + 3), std::streamsize(length));
        data += 3 + length;
        size -= 3 + length;
    }
}

void CheckThumbnails(const CRegistModel& model)
{
    for (const FaceThumbnail& slot : model.thumbnails)
        Check(slot.imageNumber >= -1 && slot.imageNumber < kMaxImages && slot.image.width == FaceThumbnail::kSide &&
              slot.image.height == FaceThumbnail::kSide);
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size)
{
    fuzz_program_folder::Enter enter;
    WriteFiles(data, size);

    CRegistModel model;
    Check(model.registCount >= 0 && model.registCount <= CRegistModel::kMaxRegistCount);
    std::vector<RegisteredUser> users;
    model.ListUsers(&users);
    Check(users.size() <= size_t(kMaxUsers));
    for (const RegisteredUser& user : users) {
        Check(user.imageCount >= 0 && user.imageCount <= kMaxImages);
        const int32_t free = model.manager.FindFreeImageNumber(user.userId);
        Check(free >= -2 && free < kMaxImages);
        model.LoadThumbnails(user.userId);
        CheckThumbnails(model);
    }
    Check(model.HasRegisteredImage() >= 0 && size_t(model.HasRegisteredImage()) <= users.size());
    std::wstring number = std::to_wstring(model.registCount + 1);
    number.insert(0, number.size() < 3 ? 3 - number.size() : 0, L'0');
    Check(model.DefaultUserName().str() == L"USER" + number);
    const int32_t id = model.AddUser(model.DefaultUserName());
    Check(id < kMaxUsers);
    if (id >= 0)
        Check(model.manager.IsIdInUse(id));
    Check(model.registCount >= 0 && model.registCount <= CRegistModel::kMaxRegistCount);
}
