/*
 * Loads the fixture media a live view sends. Each H.264 clip is one `.h264` stream that a
 * companion `.au` file of decimal lengths splits into access units, and each unit is flagged by
 * whether it begins an IDR picture. The audio tones are read whole. The AMR frame size is taken
 * from the mode bits of the first frame, and the whole file must be a multiple of it. Any missing
 * file or mismatch throws `std::runtime_error`.
 */
#include "media_clips.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace camera_sim::media {
namespace {

Bytes ReadAll(const std::string& path)
{
    // Opened in binary mode so the bytes come through exactly as stored.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read media fixture " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Looks at the NAL type of each 4-byte start code in turn. An IDR slice (5) or sequence parameter
// set (7) answers true, and a non-IDR slice (1) answers false. Any other type is skipped and the
// scan moves on to the next start code.
bool StartsIdr(const Bytes& unit)
{
    // The first NAL units are the parameter sets of an IDR picture, or the picture's slice.
    for (size_t i = 0; i + 4 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 0 && unit[i + 3] == 1) {
            uint8_t kind = unit[i + 4] & 0x1F;
            if (kind == 5 || kind == 7)
                return true;
            if (kind == 1)
                return false;
        }
    return false;
}

VideoClip LoadClip(const std::string& folder, const std::string& size)
{
    VideoClip clip;
    clip.name = "clip_" + size;
    const Bytes stream = ReadAll(folder + "/" + clip.name + ".h264");
    std::ifstream sizes(folder + "/" + clip.name + ".au");
    size_t at = 0, length = 0;
    // The `.au` file is whitespace-separated unit lengths in stream order. E.g. "4000 1200"
    // against a 5200-byte stream gives units at offsets 0 and 4000.
    while (sizes >> length) {
        // A zero length would make an empty unit, and an overrun would read past the stream.
        if (length == 0 || at + length > stream.size())
            throw std::runtime_error(clip.name + ".au does not match the clip");
        clip.units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                stream.begin() + static_cast<std::ptrdiff_t>(at + length));
        clip.idr.push_back(StartsIdr(clip.units.back()));
        at += length;
    }
    // The lengths must account for every byte, and the clip must open on an IDR picture so a view
    // can start decoding at frame 0.
    if (clip.units.empty() || at != stream.size() || !clip.idr[0])
        throw std::runtime_error(clip.name + ".au does not match the clip");
    return clip;
}

}  // namespace

MediaLibrary LoadMediaLibrary(const std::string& folder)
{
    MediaLibrary m;
    // The order here is the resolution index used everywhere else: 0, 1, 2.
    m.clips = {LoadClip(folder, "1280x720"), LoadClip(folder, "640x360"), LoadClip(folder, "176x144")};
    m.ulaw = ReadAll(folder + "/tone.ulaw");
    m.amr = ReadAll(folder + "/tone.amr");
    // Bytes of an AMR-NB frame by mode, its table-of-contents byte included.
    const uint32_t frameBytes[8] = {13, 14, 16, 18, 20, 21, 27, 32};
    if (m.ulaw.empty() || m.amr.empty())
        throw std::runtime_error("empty audio fixture");
    // The mode is bits 3 to 5 of the first byte; e.g. 0x3C gives (0x3C >> 3) & 7 = 7, so 32 bytes.
    // Only the first frame is looked at.
    m.amrFrameSize = frameBytes[(m.amr[0] >> 3) & 7];
    // Checked after the empty test, so `m.amr[0]` above always exists.
    if (m.amr.size() % m.amrFrameSize != 0)
        throw std::runtime_error("tone.amr is not whole frames of one mode");
    return m;
}

}  // namespace camera_sim::media
