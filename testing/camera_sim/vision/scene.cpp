/*
 * Scenes are built in two ways. RandomScene fills every field from an mt19937 seeded by the
 * caller, so one seed always gives the same scene. StagedScene places chosen people on a fixed 4x3
 * grid and asks the caller which user each one is recognised as. EncodeDetection writes a scene as
 * a detection packet: a 6-byte header, four object counts, then little-endian sections chosen by
 * the mask bits.
 */
#include "scene.h"

#include <initializer_list>
#include <random>

namespace camera_sim::vision {
namespace {

// Each bit turns on one section or face field in EncodeDetection.
constexpr uint16_t bodyBit = 0x0001, handBit = 0x0002, faceBit = 0x0004, directionBit = 0x0008, ageBit = 0x0010,
                   genderBit = 0x0020, gazeBit = 0x0040, blinkBit = 0x0080, expressionBit = 0x0100,
                   recognitionBit = 0x0200, petBit = 0x0400;

class Draw {
public:
    explicit Draw(uint32_t seed) : rng_(seed) {}
    // Values span the whole type, so random scenes include negative and extreme coordinates and
    // confidences.
    int16_t s16() { return static_cast<int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng_)); }
    int8_t s8() { return static_cast<int8_t>(std::uniform_int_distribution<int>(-128, 127)(rng_)); }
    uint8_t u8() { return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng_)); }
    Box box() { return {s16(), s16(), s16(), s16()}; }

private:
    std::mt19937 rng_;
};

void PutBox(Bytes& out, const Box& b)
{
    for (int16_t v : {b.x, b.y, b.size, b.confidence})
        PutLe16(out, static_cast<uint16_t>(v));
}

void Put16(Bytes& out, int16_t v) { PutLe16(out, static_cast<uint16_t>(v)); }
void Put8(Bytes& out, int8_t v) { out.push_back(static_cast<uint8_t>(v)); }

Face PersonFace(int person, int userId)
{
    constexpr int columns = 4, rows = 3, side = 200;
    Face f;
    // People 0 to 3 go to the middle row, 4 to 7 to the top row and 8 to 11 to the bottom row,
    // after which the grid repeats. Person 5, for example, lands in column 1 of the top row, with
    // age 25 and gender 1.
    const int rowOrder[rows] = {1, 0, 2};  // the first people in the middle of the picture
    const int column = person % columns, row = rowOrder[person / columns % rows];
    f.box = {static_cast<int16_t>(sensorWidth / columns * column + sensorWidth / columns / 2),
             static_cast<int16_t>(sensorHeight / rows * row + sensorHeight / rows / 2), side, 900};
    f.directionConfidence = 800;
    f.age = static_cast<int8_t>(20 + person * 11 % 50);
    f.ageConfidence = 700;
    f.gender = static_cast<int8_t>(person % 2);
    f.genderConfidence = 700;
    f.expression[0] = 100;
    f.recognitionUserId = static_cast<int16_t>(userId);
    // The score is nonzero only when recognise returned a user id of 0 or more.
    f.recognitionScore = userId >= 0 ? 800 : 0;
    return f;
}

}  // namespace

Scene RandomScene(uint32_t seed, int bodies, int hands, int faces, int pets)
{
    Draw d(seed);
    Scene s;
    for (int i = 0; i < bodies; ++i)
        s.bodies.push_back(d.box());
    for (int i = 0; i < hands; ++i)
        s.hands.push_back(d.box());
    for (int i = 0; i < faces; ++i) {
        Face f;
        f.box = d.box();
        f.yaw = d.s16();
        f.pitch = d.s16();
        f.roll = d.s16();
        f.directionConfidence = d.s16();
        f.age = d.s8();
        f.ageConfidence = d.s16();
        f.gender = d.s8();
        f.genderConfidence = d.s16();
        f.gazeLeftRight = d.s8();
        f.gazeUpDown = d.s8();
        f.blinkLeft = d.s16();
        f.blinkRight = d.s16();
        for (int8_t& e : f.expression)
            e = d.s8();
        f.recognitionUserId = d.s16();
        f.recognitionScore = d.s16();
        s.faces.push_back(f);
    }
    for (int i = 0; i < pets; ++i)
        s.pets.push_back({d.box(), d.u8()});
    return s;
}

Scene StagedScene(const std::vector<int>& people, const std::function<int(int person)>& recognise)
{
    Scene s;
    s.staged = true;
    s.people = people;
    for (int person : people)
        s.faces.push_back(PersonFace(person, recognise(person)));
    return s;
}

Bytes EncodeDetection(const Scene& scene, uint16_t mask)
{
    Bytes out(6, 0);  // inner header: the camera's own bookkeeping, never read by the host
    out[0] = 0xFE;
    out[1] = 0x04;
    // The counts are written whatever the mask is, one byte each, in the order bodies, hands,
    // faces, pets.
    for (size_t n : {scene.bodies.size(), scene.hands.size(), scene.faces.size(), scene.pets.size()})
        out.push_back(static_cast<uint8_t>(n));
    if (mask & bodyBit)
        for (const Box& b : scene.bodies)
            PutBox(out, b);
    if (mask & handBit)
        for (const Box& h : scene.hands)
            PutBox(out, h);
    // Face fields are written face by face, in a fixed order. The mask leaves fields out but never
    // changes the face count, so a reader needs the same mask to split the records.
    for (const Face& f : scene.faces) {
        if (mask & faceBit)
            PutBox(out, f.box);
        if (mask & directionBit)
            for (int16_t v : {f.yaw, f.pitch, f.roll, f.directionConfidence})
                Put16(out, v);
        if (mask & ageBit) {
            Put8(out, f.age);
            Put16(out, f.ageConfidence);
        }
        if (mask & genderBit) {
            Put8(out, f.gender);
            Put16(out, f.genderConfidence);
        }
        if (mask & gazeBit) {
            Put8(out, f.gazeLeftRight);
            Put8(out, f.gazeUpDown);
        }
        if (mask & blinkBit) {
            Put16(out, f.blinkLeft);
            Put16(out, f.blinkRight);
        }
        if (mask & expressionBit)
            for (int8_t e : f.expression)
                Put8(out, e);
        if (mask & recognitionBit) {
            Put16(out, f.recognitionUserId);
            Put16(out, f.recognitionScore);
        }
    }
    // A pet record is its 8-byte box followed by its extra byte: 9 bytes.
    if (mask & petBit)
        for (const Pet& p : scene.pets) {
            PutBox(out, p.box);
            out.push_back(p.extra);
        }
    return out;
}

}  // namespace camera_sim::vision
