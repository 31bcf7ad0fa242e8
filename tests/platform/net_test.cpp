#include "platform/net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>

namespace velnora::platform {
namespace {

TEST(Net, ListsTheLoopbackAdapter) {
    const auto adapters = ListAdapters();
    const auto lo = std::find_if(adapters.begin(), adapters.end(),
                                 [](const Adapter& a) { return a.name == "lo"; });
    ASSERT_NE(lo, adapters.end());
    EXPECT_TRUE(lo->loopback);
    EXPECT_TRUE(lo->up);
    EXPECT_EQ(lo->ipv4, "127.0.0.1");
    EXPECT_EQ(lo->index, static_cast<int>(if_nametoindex("lo")));
    EXPECT_EQ(lo->description.rfind("lo", 0), 0u);
    EXPECT_TRUE(std::is_sorted(adapters.begin(), adapters.end(),
                               [](const Adapter& a, const Adapter& b) { return a.index < b.index; }));
}

TEST(Net, RoutesLoopbackThroughLo) {
    const auto route = LookupRoute(inet_addr("127.0.0.9"));
    ASSERT_TRUE(route.has_value());
    EXPECT_EQ(route->interfaceIndex, static_cast<int>(if_nametoindex("lo")));
    EXPECT_EQ(route->nextHop, inet_addr("127.0.0.9"));
    const auto mac = LookupNeighbour(route->nextHop, route->interfaceIndex, 100);
    ASSERT_TRUE(mac.has_value());
    EXPECT_EQ(*mac, MacAddress{});
}

}  // namespace
}  // namespace velnora::platform
