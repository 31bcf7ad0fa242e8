// The proxy setting's text: credentials never kept, one server or a list.
#include "platform/proxy.h"

#include <gtest/gtest.h>

namespace velnora::platform {
namespace {

TEST(Proxy, CredentialsAreLeftOut) {
    struct Case {
        const char* proxy;
        const char* shown;
    };
    const Case cases[] = {
        {"http://user:secret@proxy.example:3128/", "http://proxy.example:3128/"},
        {"user:secret@proxy.example:3128", "proxy.example:3128"},
        {"socks5://a%40b:p@ss@10.0.0.1:1080", "socks5://10.0.0.1:1080"},
        {"http://proxy.example:3128/path@x", "http://proxy.example:3128/path@x"},
        {"http://proxy.example:3128", "http://proxy.example:3128"},
        {"proxy.example:8080", "proxy.example:8080"},
    };
    for (const Case& c : cases) EXPECT_EQ(WithoutCredentials(c.proxy), c.shown) << c.proxy;
}

TEST(Proxy, OneServerOrAListByProtocol) {
    EXPECT_EQ(ProxyServerText({}), "");
    EXPECT_EQ(ProxyServerText({{"http", "p:3128"}, {"https", "p:3128"}}), "p:3128");
    EXPECT_EQ(ProxyServerText({{"http", "p:3128"}, {"https", "q:3129"}, {"socks", "s:1080"}}),
              "http=p:3128;https=q:3129;socks=s:1080");
}

}  // namespace
}  // namespace velnora::platform
