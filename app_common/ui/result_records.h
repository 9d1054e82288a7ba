// Records the drawing contexts share with the recognition program.
#pragma once

#include <cstdint>

#include "afx_types.h"
#include "stabilized_face.h"

// A registered user as the measurement views list them.
struct UserEntry {
    int32_t userId;
    CString name;
};
