#pragma once
// Pieces of the control protocol both ends use: bytes travel as hex text.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace camera_sim {

using Bytes = std::vector<uint8_t>;

class ControlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Hex text of bytes ("0a1bff"), and back; spaces and '-' are ignored, other characters throw ControlError.
std::string ToHex(const Bytes& bytes);
Bytes FromHex(const std::string& text);

}  // namespace camera_sim
