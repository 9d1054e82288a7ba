#pragma once
// Reading the words of a control line, shared by the control server and the media commands.
#include "control_text.h"
#include "frame.h"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace camera_sim {

struct BadCommand : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Words {
public:
    explicit Words(const std::string& line) : in_(line) {}
    // What is left of the line, for commands handed on whole (the vision unit's).
    std::istringstream& rest() { return in_; }
    std::string text()
    {
        std::string w;
        if (!(in_ >> w))
            throw BadCommand("missing argument");
        return w;
    }
    long long number()
    {
        std::string w = text();
        char* end = nullptr;
        long long v = std::strtoll(w.c_str(), &end, 0);
        if (w.empty() || *end)
            throw BadCommand("not a number: " + w);
        return v;
    }
    double decimal()
    {
        std::string w = text();
        char* end = nullptr;
        double v = std::strtod(w.c_str(), &end);
        if (w.empty() || *end)
            throw BadCommand("not a number: " + w);
        return v;
    }
    // The next word, or nothing at the end of the line.
    std::optional<std::string> optionalText()
    {
        std::string w;
        if (!(in_ >> w))
            return std::nullopt;
        return w;
    }
    Bytes hex()
    {
        try {
            return FromHex(text());
        } catch (const ControlError& e) {
            throw BadCommand(e.what());
        }
    }
    // A count of bytes or milliseconds: 0 or more.
    uint32_t amount()
    {
        long long v = number();
        if (v < 0 || v > 0xFFFFFFFFll)
            throw BadCommand("out of range: " + std::to_string(v));
        return static_cast<uint32_t>(v);
    }
    bool onOff()
    {
        std::string w = text();
        if (w != "on" && w != "off")
            throw BadCommand("expected on or off: " + w);
        return w == "on";
    }

private:
    std::istringstream in_;
};

// A list answer: "ok <n>" and the n lines.
inline std::string List(const std::vector<std::string>& lines)
{
    std::string out = "ok " + std::to_string(lines.size());
    for (const auto& l : lines)
        out += "\n" + l;
    return out;
}

}  // namespace camera_sim
