// The album kept in a file across camera_sim's restarts, as a camera keeps it through a power cycle, in
// the album's kept form.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "vision_unit.h"

namespace camera_sim::vision {

bool Engine::keepAlbum(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::ifstream in(path, std::ios::binary);
    albumFile_ = path;
    if (!in)
        return saveAlbum(true);
    const Bytes kept{std::istreambuf_iterator<char>(in), {}};
    if (!loadAlbum(kept, AlbumForm::kept))
        return false;
    albumSaved_ = kept;
    return true;
}

bool Engine::saveAlbum(bool always)
{
    if (albumFile_.empty())
        return true;
    const Bytes album = albumBytes(AlbumForm::kept);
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
