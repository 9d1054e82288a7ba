#pragma once
// Local discovery of cameras behind QLX_Discover: a request broadcast from every IPv4 address of the PC
// every 200 ms, replies collected on one receiving socket.
#include "qlx_api.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

int32_t qlx_discover_local_camera(uint32_t searchTimeMSec, int32_t* count, QLX_LocalCameraInfo** list);

// Checks one reply datagram (size bytes of it in buf) from sender and lists its camera unless its identifier
// is listed already or the list is full.
struct tarn_list;
void qlx_discover_take_reply(tarn_list* list, std::unordered_set<std::string>* identifiers, const uint8_t* buf,
                             size_t size, const char* sender);

// Tests send the request from chosen addresses to a chosen target instead of broadcasting from the
// machine's interfaces (a simulated camera answers on a loopback address). Empty values restore both.
void qlx_discover_set_route_for_test(const std::vector<std::string>& sourceAddresses, const std::string& target);
