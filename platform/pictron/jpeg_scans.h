#pragma once
#include <cstddef>
#include <cstdint>

// The number of scans in a JPEG's bytes, counted up to stopAt: the start-of-scan markers the decoder
// would come to, without decoding anything. A walk over the bytes, each looked at no more than once.
int CountJpegScans(const uint8_t* bytes, size_t size, int stopAt);
