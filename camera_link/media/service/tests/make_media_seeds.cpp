// Writes the seeds of media_receive_fuzz into the folder it is given: well-formed packets of each stream
// kind as camera_sim's encoder makes them (video in both header forms, u-law, AMR), in the fuzz target's
// input layout: a choice byte, then records of stream (0 video, 1 audio), length (2 bytes) and packet.
// Run by hand when the packet layout changes: make_media_seeds camera_link/media/service/tests/fuzz_seeds/media_receive_fuzz
#include "media/object_encoder.h"

#include <fstream>
#include <string>

using namespace camera_sim;
using namespace camera_sim::media;

namespace {

void Add(Bytes& seed, int stream, const EncodedObject& e)
{
    for (const Bytes& p : e.packets) {
        seed.push_back(uint8_t(stream));
        seed.push_back(uint8_t(p.size() >> 8));
        seed.push_back(uint8_t(p.size()));
        seed.insert(seed.end(), p.begin(), p.end());
    }
}

Bytes VideoObject(uint32_t timestamp, uint8_t frameNum)
{
    const Bytes unit = {0, 0, 0, 1, 0x65, 0x88, uint8_t(0x80 | frameNum << 3), 0x21, 0x43, 0x10, 0x55, 0xAA};
    Bytes object = {0, 1, uint8_t(frameNum == 0 ? 5 : 1)};
    for (int i = 3; i >= 0; --i)
        object.push_back(uint8_t(timestamp >> (8 * i)));
    for (int i = 3; i >= 0; --i)
        object.push_back(uint8_t(unit.size() >> (8 * i)));
    object.insert(object.end(), unit.begin(), unit.end());
    return object;
}

void Write(const std::string& folder, const std::string& name, const Bytes& seed)
{
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string folder = argv[1];
    ObjectEncoder enc(100);
    for (Form form : {Form::Old, Form::New}) {
        StreamTag tag{form, form == Form::New, 0, uint8_t(form == Form::Old ? 2 << 2 : 2 << 1), 64};
        Bytes seed{0};
        for (uint8_t n = 0; n < 3; ++n)
            Add(seed, 0, enc.encode(VideoObject(1000 + 66 * n, n), tag, 1000 + 66 * n, 2));
        Write(folder, form == Form::Old ? "video-old-form" : "video-new-form", seed);
    }
    Bytes ulaw{0};
    StreamTag ulawTag{Form::New, false, 0, 1, 1};
    for (int n = 0; n < 2; ++n)
        Add(ulaw, 1, enc.encode(Bytes(2048, uint8_t(0x7F + n)), ulawTag, 1128 + 256 * n, 3));
    Write(folder, "ulaw", ulaw);
    Bytes amr{1};
    StreamTag amrTag{Form::New, false, 0, 2, 2};
    Bytes frames;
    for (int f = 0; f < 5; ++f) {
        frames.push_back(0x3C);  // 12.2 kbit/s frame header
        frames.insert(frames.end(), 31, uint8_t(f));
    }
    for (int n = 0; n < 2; ++n)
        Add(amr, 1, enc.encodeAmr(frames, 32, amrTag, 1000 + 100 * n));
    Write(folder, "amr", amr);
    return 0;
}
