// A value range of the programs' settings (size ranges, face-angle windows), shared by the settings
// files and the range edit.
#pragma once

#include <cstdint>

struct tagRANGE {
    int32_t min;
    int32_t max;
};

class CRange : public tagRANGE {
public:
    CRange(int32_t minimum = -1, int32_t maximum = -1) : tagRANGE{minimum, maximum} {}
    virtual ~CRange() = default;
};
