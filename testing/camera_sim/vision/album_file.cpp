// The album kept in a file across camera_sim's restarts, as a camera keeps it through a power cycle:
// per user its id, its data bits and the person its face was registered from plus one (0: none), 2 bytes
// each, then its 44-byte name.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "vision_unit.h"

namespace camera_sim::vision {
namespace {

constexpr size_t keptUserSize = 50;

}  // namespace

Bytes Engine::keptAlbum() const
{
    Bytes out;
    for (const auto& [id, user] : users_) {
        PutLe16(out, static_cast<uint32_t>(id));
        PutLe16(out, user.dataBits);
        PutLe16(out, static_cast<uint32_t>(user.person + 1));
        PutText(out, user.name, 44);
    }
    return out;
}

bool Engine::loadKeptAlbum(const Bytes& bytes)
{
    if (bytes.size() % keptUserSize != 0)
        return false;
    std::map<int, User> loaded;
    LeIn in(bytes);
    while (in.left()) {
        const int id = in.u16();
        const uint16_t bits = in.u16();
        const int person = in.u16() - 1;
        const Bytes name = in.take(44);
        if (id > lastUser || person > lastPerson)
            return false;
        loaded[id] = User{std::string(name.begin(), std::find(name.begin(), name.end(), 0)), bits, person};
    }
    users_ = std::move(loaded);
    return true;
}

bool Engine::keepAlbum(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::ifstream in(path, std::ios::binary);
    albumFile_ = path;
    if (!in)
        return saveAlbum(true);
    const Bytes kept{std::istreambuf_iterator<char>(in), {}};
    if (!loadKeptAlbum(kept))
        return false;
    albumSaved_ = kept;
    return true;
}

bool Engine::saveAlbum(bool always)
{
    if (albumFile_.empty())
        return true;
    const Bytes album = keptAlbum();
    if (album == albumSaved_ && !always)
        return true;
    // Written beside it and renamed over it: a camera_sim stopped meanwhile leaves the last album whole.
    const std::string temp = albumFile_ + ".tmp";
    std::ofstream out(temp, std::ios::binary);
    out.write(reinterpret_cast<const char*>(album.data()), static_cast<std::streamsize>(album.size()));
    out.close();
    if (!out || std::rename(temp.c_str(), albumFile_.c_str()) != 0) {
        std::fprintf(stderr, "camera_sim: cannot keep the album in %s\n", albumFile_.c_str());
        return false;
    }
    albumSaved_ = album;
    return true;
}

}  // namespace camera_sim::vision
