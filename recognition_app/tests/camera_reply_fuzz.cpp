// libFuzzer target for what a camera's detection and registration replies do to the recognition program:
// a measurement pass (MeasureFrame, detection image fetched or not) or a registration operation runs
// against the simulated camera's vision unit in this process, whose scene (counts of every kind up to 255,
// faces with any field values), picture (an ordinary one, any bytes, or a JPEG claiming any size) and spoilt
// replies (totals, block counts and lengths, cut data, a number in place of data) come from the input.
// A frame with more faces than the stabilizer holds, a picture larger than a camera sends, a user with more
// images than the database holds or a thumbnail of another size aborts like a crash.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "fuzz_budget.h"
#include "fuzz_program_folder.h"
#include "jpeg_converter.h"
#include "jpeg_image.h"
#include "measurement_frame.h"
#include "regist_operations.h"
#include "vision_transport.h"
#include "vision_unit.h"

namespace {

namespace sim = camera_sim::vision;

struct Input {
    const uint8_t* p;
    size_t left;
    uint8_t byte() { return left ? (--left, *p++) : 0; }
    uint16_t u16() { return uint16_t(byte() | byte() << 8); }
    int16_t i16() { return int16_t(u16()); }
    int32_t i32() { return int32_t(uint32_t(u16()) | uint32_t(u16()) << 16); }
    sim::Bytes take(size_t n)
    {
        n = std::min(n, left);
        sim::Bytes out(p, p + n);
        p += n;
        left -= n;
        return out;
    }
};

using fuzz_program_folder::Check;

sim::Engine& Camera()
{
    static sim::Engine engine;
    return engine;
}

tavikw::ReplyCallback replyCallback = nullptr;
void* replyData = nullptr;

int32_t Transfer(QLX_CameraHandle camera, const void* packet, int32_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(packet);
    const sim::Answer answer = Camera().handle(sim::Bytes(bytes, bytes + length));
    if (answer.send && replyCallback != nullptr)
        replyCallback(camera, replyData, answer.data.data(), int32_t(answer.data.size()));
    return 1;
}

int32_t SetReplyCallback(tavikw::ReplyCallback callback, void* data)
{
    replyCallback = callback;
    replyData = data;
    return 1;
}

// Where a JPEG's frame header states its height and width: the first start-of-frame marker.
size_t FrameHeaderAt(const sim::Bytes& jpeg)
{
    for (size_t i = 0; i + 9 <= jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xCF && jpeg[i + 1] != 0xC4 &&
            jpeg[i + 1] != 0xC8 && jpeg[i + 1] != 0xCC)
            return i;
    return jpeg.size();
}

struct Claim {
    int32_t width = 0, height = 0;
};

Claim ClaimOf(const sim::Bytes& jpeg)
{
    const size_t at = FrameHeaderAt(jpeg);
    if (at + 9 > jpeg.size())
        return {};
    return {jpeg[at + 7] << 8 | jpeg[at + 8], jpeg[at + 5] << 8 | jpeg[at + 6]};
}

bool Oversized(const Claim& c) { return c.width > CJpegConverter::kMaxWidth || c.height > CJpegConverter::kMaxHeight; }

// A picture costs in proportion to its size and a few bytes can claim a large one: between a small
// picture and the decoder's limit a claim says nothing about the program, so an ordinary picture goes
// instead. Claims past the limit go in: the decoder must refuse them from the header, at no cost.
bool Affordable(const sim::Bytes& jpeg)
{
    const Claim c = ClaimOf(jpeg);
    return Oversized(c) || int64_t{c.width} * c.height <= 128 * 128;
}

// The camera's picture: an ordinary one (drawn once: the simulated camera's drawing of a crowded scene
// costs far more than anything the program does), any bytes, or a small one whose frame header claims
// another size.
sim::Bytes Picture(Input& in)
{
    static const sim::Bytes ordinary = sim::PlainJpeg(sim::imageWidth, sim::imageHeight);
    static const sim::Bytes small = sim::PlainJpeg(16, 16);
    switch (in.byte() % 3) {
    case 1: {
        sim::Bytes bytes = in.take(in.u16() % 4096);
        return Affordable(bytes) ? bytes : ordinary;
    }
    case 2: {
        sim::Bytes claiming = small;
        const size_t at = FrameHeaderAt(claiming);
        for (size_t k = 5; k < 9; ++k)
            claiming[at + k] = in.byte();
        return Affordable(claiming) ? claiming : ordinary;
    }
    default:
        return ordinary;
    }
}

sim::Scene SceneOf(Input& in)
{
    const uint32_t seed = in.u16();
    const int bodies = in.byte(), hands = in.byte(), faces = in.byte(), pets = in.byte();
    sim::Scene scene = sim::RandomScene(seed, bodies, hands, faces, pets);
    // The first faces' places, sizes and recognition as the input says.
    for (size_t i = 0, n = in.byte() % 4; i < n && i < scene.faces.size(); ++i) {
        sim::Face& face = scene.faces[i];
        face.box = {in.i16(), in.i16(), in.i16(), in.i16()};
        face.recognitionUserId = in.i16();
        face.recognitionScore = in.i16();
    }
    return scene;
}

void AddFaults(Input& in)
{
    for (size_t n = in.byte() % 4; n > 0; --n) {
        sim::Fault fault;
        fault.kind = sim::FaultKind(in.byte() % (int(sim::FaultKind::Number) + 1));
        const uint8_t code = in.byte();
        fault.code = code < 0x80 ? code : sim::anyCode;
        fault.block = int(in.byte() % 6) - 1;
        fault.value = in.i32();
        // The simulated camera pads a reply header to the length asked for: a camera's is 14 bytes.
        if (fault.kind == sim::FaultKind::HeaderLength)
            fault.value = int32_t(uint32_t(fault.value) % 64);
        if (fault.kind != sim::FaultKind::Late)  // the reply leaves at once here anyway
            Camera().addFault(fault);
    }
}

struct Program {
    Program()
    {
        fuzz_program_folder::Enter enter;
        tavikw::SetCameraLink({&Transfer, &SetReplyCallback});
        tavikw::SetReplyTimeout(std::chrono::milliseconds(0));  // no reply: the wait ends at once
        camera = std::make_unique<CCameraManager>();
        TavikW_AttachCamera(camera->Handle(), reinterpret_cast<QLX_CameraHandle>(0x1000));
        camera->device->fastDownload = 0;  // the face image is read with vision commands
        model = std::make_unique<CRegistModel>();
        if (model->manager.AddUser(0, CWideString(L"Ode")) != 0)
            std::abort();
    }
    std::unique_ptr<CCameraManager> camera;
    std::unique_ptr<CRegistModel> model;
};

void Measure(Program& program, bool fetchImage, bool oversizedPicture)
{
    StabilizerBlock* block = CreateStabilizer(2);
    MeasuredFrame frame;
    if (MeasureFrame(*program.camera->device, *block, fetchImage, &frame) == 0) {
        Check(frame.faces.size() <= size_t(Olvo_MaxObjects));
        const CImageData& image = frame.image;
        Check(image.IsEmpty() || (image.width > 0 && image.height > 0 && image.width <= CJpegConverter::kMaxWidth &&
                                  image.height <= CJpegConverter::kMaxHeight));
        Check(!oversizedPicture || image.IsEmpty());
    }
    DeleteStabilizer(block);
}

void Register(Program& program)
{
    CRegistModel& model = *program.model;
    model.manager.DeleteImage(0, -1);
    CRegistOperations operations(program.camera.get(), &model);
    operations.RegisterFace(0);
    const CUserInfo* user = model.manager.FindUser(0);
    Check(user != nullptr && user->ListImages().size() <= size_t(kMaxImages));
    for (const FaceThumbnail& slot : model.thumbnails)
        Check(slot.imageNumber == -1 ||
              (slot.image.width == FaceThumbnail::kSide && slot.image.height == FaceThumbnail::kSide));
    // The user's registered faces as the camera tells them, removed one by one.
    operations.DeleteAllImages(0);
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size)
{
    static Program program;
    fuzz_program_folder::Enter enter;
    Input in{data, size};
    const uint8_t operation = in.byte() % 3;
    Camera().reset();
    Camera().addScene(SceneOf(in));
    const sim::Bytes picture = Picture(in);
    Camera().setImage(picture);
    AddFaults(in);
    if (operation == 2)
        Register(program);
    else
        Measure(program, operation == 0, Oversized(ClaimOf(picture)));
}
