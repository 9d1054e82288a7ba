#include <gtest/gtest.h>

#include <net/if.h>

#include <algorithm>

#include "net_interfaces.h"

using namespace win;

TEST(NetInterfacesTest, RowsByIndexWithLinkAddresses)
{
    std::vector<InterfaceRow> rows = GetInterfaceTable();
    ASSERT_FALSE(rows.empty());
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(rows[i - 1].index, rows[i].index);
    for (const InterfaceRow& row : rows) {
        EXPECT_EQ(row.index, if_nametoindex(row.description.c_str())) << row.description;
        EXPECT_LE(row.physicalAddressLength, 8u);
        if (row.operStatus != kOperStatusOperational) {
            EXPECT_EQ(row.speed, 0u) << row.description;
        }
    }
}

TEST(NetInterfacesTest, AddressTableHoldsLoopback)
{
    std::vector<std::string> addresses = GetIpv4AddressTable();
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
}
