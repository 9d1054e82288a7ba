// What the camera's album holds for a user, read through the vision library.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavikw_api.h"

// The numbers of the user's registered face data items.
inline std::vector<int32_t> CameraFaces(TavikW_Handle* handle, int32_t userId)
{
    int32_t registered[10] = {};
    uint8_t status = 0;
    EXPECT_EQ(TavikW_GetUserRegistration(handle, userId, registered, &status), 1);
    std::vector<int32_t> faces;
    for (int32_t i = 0; i < 10; ++i)
        if (registered[i])
            faces.push_back(i);
    return faces;
}

// The camera's name of a user, up to its first zero byte.
inline std::string CameraName(TavikW_Handle* handle, int32_t userId)
{
    uint8_t name[44] = {};
    uint8_t status = 0;
    EXPECT_EQ(TavikW_GetUserName(handle, userId, name, &status), 1);
    return std::string(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), sizeof name));
}
