// The string table entries the common layer itself shows (the programs register their own tables too).
#pragma once

namespace common_strings {

enum : unsigned {
    kMale = 3000,
    kFemale = 3001,
    kUnknownValue = 3200,
    kTrackingId = 3201,
    kAge = 3202,
    kUnregistered = 3400,
    kNotInAlbum = 3401,
    kUnknownUser = 3402,
};

void Register();

}  // namespace common_strings
