// The control lines of the vision engine (the words after "vision" on camera_sim's control socket).
#include "vision_unit.h"

#include <sstream>
#include <stdexcept>

namespace camera_sim::vision {
namespace {

// Thrown by the parsers below; runControl turns its message into the "err ..." answer.
struct BadLine : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the next word as a whole number. Base 0 takes "0x41" as hex and a leading 0 as octal. A
// trailing character, as in "5x", is refused.
long Number(std::istringstream& in)
{
    std::string w;
    if (!(in >> w))
        throw BadLine("missing argument");
    try {
        size_t used = 0;
        const long v = std::stol(w, &used, 0);
        if (used != w.size())
            throw BadLine("not a number: " + w);
        return v;
    } catch (const std::logic_error&) {
        throw BadLine("not a number: " + w);
    }
}

std::string Word(std::istringstream& in)
{
    std::string w;
    if (!(in >> w))
        throw BadLine("missing argument");
    return w;
}

long InRange(long value, long low, long high, const char* what)
{
    // Both bounds are inclusive.
    if (value < low || value > high)
        throw BadLine(std::string(what) + " out of range");
    return value;
}

// How long a scene shows: "<n>" detections, or "<n>ms" / "<n>s" of time.
void Length(const std::string& word, int* detections, std::chrono::milliseconds* lasting)
{
    size_t used = 0;
    long n = 0;
    try {
        n = std::stol(word, &used, 10);
    } catch (const std::logic_error&) {
        throw BadLine("not a length: " + word);
    }
    const std::string unit = word.substr(used);
    // The number must be 1 to 86,400,000 and the suffix must be nothing, "ms" or "s". So "3600s"
    // gives 3,600,000 ms, "5" gives five detections, and "0", "-1" or "5x" fail. Only one output
    // is written, so the caller's default stands for the other.
    if (n < 1 || n > 86'400'000 || (unit != "" && unit != "ms" && unit != "s"))
        throw BadLine("not a length: " + word);
    if (unit.empty())
        *detections = static_cast<int>(n);
    else
        *lasting = std::chrono::milliseconds(unit == "s" ? n * 1000 : n);
}

Bytes FromHex(const std::string& hex)
{
    // "-" stands for no bytes, the same form ToHex prints, so an empty file can be added and read
    // back.
    if (hex == "-")
        return {};
    if (hex.size() % 2)
        throw BadLine("odd hex length");
    Bytes out;
    for (size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out.empty() ? "-" : out;
}

}  // namespace

std::string Engine::control(const std::string& line)
{
    // runControl runs without the lock because the engine methods it calls take mutex_ themselves,
    // and std::mutex is not recursive. saveAlbum then runs under the lock after every line,
    // whatever its answer.
    const std::string answer = runControl(line);
    std::lock_guard<std::mutex> lock(mutex_);
    saveAlbum();
    return answer;
}

std::string Engine::runControl(const std::string& line)
{
    std::istringstream in(line);
    try {
        const std::string verb = Word(in);
        if (verb == "scene") {
            const auto seed = static_cast<uint32_t>(Number(in));
            int counts[4];
            // The four counts are bodies, hands, faces and pets, in that order, each 0 to 255.
            for (int& c : counts) {
                c = static_cast<int>(Number(in));
                if (c < 0 || c > 255)
                    throw BadLine("count out of range");
            }
            addScene(RandomScene(seed, counts[0], counts[1], counts[2], counts[3]));
            return "ok";
        }
        if (verb == "people") {
            int detections = 1;
            std::chrono::milliseconds lasting{0};
            Length(Word(in), &detections, &lasting);
            std::vector<int> people;
            std::string person;
            while (in >> person) {
                // Each remaining word is parsed on its own, so every word must be a whole number
                // in 0..lastPerson. A line with no person gives an empty scene.
                std::istringstream one(person);
                people.push_back(static_cast<int>(InRange(Number(one), 0, lastPerson, "person")));
            }
            // The stored scene recognises nobody; at each detection the engine rebuilds staged
            // scenes with its current album.
            addScene(StagedScene(people, [](int) { return -1; }), detections, lasting);
            return "ok";
        }
        if (verb == "album") {
            const auto user = static_cast<int>(InRange(Number(in), 0, lastUser, "user"));
            const auto person = static_cast<int>(InRange(Number(in), 0, lastPerson, "person"));
            addAlbumUser(user, person, Word(in));
            return "ok";
        }
        if (verb == "loop") {
            const std::string w = Word(in);
            if (w != "on" && w != "off")
                throw BadLine("loop on or off");
            loopScenes(w == "on");
            return "ok";
        }
        if (verb == "scenes_clear") {
            clearScenes();
            return "ok";
        }
        if (verb == "fault") {
            Fault f;
            const auto kind = FaultKindByName(Word(in));
            if (!kind)
                throw BadLine("unknown fault");
            f.kind = *kind;
            const std::string code = Word(in);
            // The code and block take "any" and "header" or a number in any base. The value is
            // optional and defaults to 0.
            f.code = code == "any" ? anyCode : static_cast<int>(std::stol(code, nullptr, 0));
            const std::string where = Word(in);
            f.block = where == "header" ? headerReply : static_cast<int>(std::stol(where, nullptr, 0));
            std::string value;
            f.value = in >> value ? static_cast<int32_t>(std::stol(value, nullptr, 0)) : 0;
            addFault(f);
            return "ok";
        }
        if (verb == "file") {
            const auto mask = static_cast<uint16_t>(Number(in));
            const std::string name = Word(in);
            // The answer carries the id the new file was given.
            return "ok " + std::to_string(addFile(mask, name, FromHex(Word(in))));
        }
        if (verb == "image") {
            setImage(FromHex(Word(in)));
            return "ok";
        }
        if (verb == "file_data") {
            const auto data = fileData(static_cast<int32_t>(Number(in)));
            // A file with no bytes prints as "-".
            return data ? "ok " + ToHex(*data) : "err no such file";
        }
        if (verb == "saves")
            return "ok " + std::to_string(savedAlbums());
        if (verb == "reset") {
            reset();
            return "ok";
        }
        return "err unknown vision command " + verb;
    } catch (const std::exception& e) {
        return std::string("err ") + e.what();
    }
}

}  // namespace camera_sim::vision
