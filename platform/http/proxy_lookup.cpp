// The proxy lookup of winhttp.h, through libproxy.
#include <proxy.h>

#include <string>

#include "code_page.h"
#include "winhttp.h"

namespace winhttp {

bool WinHttpGetProxyForUrl(HINTERNET session, const wchar_t* url, const wchar_t* /*autoConfigUrl*/,
                           WINHTTP_PROXY_INFO* info)
{
    if (!session || !url || !info)
        return false;
    pxProxyFactory* factory = px_proxy_factory_new();
    if (!factory)
        return false;
    std::string target = win::WideToNarrow(url, "UTF-8");
    char** proxies = px_proxy_factory_get_proxies(factory, target.c_str());
    bool found = proxies && proxies[0];
    if (found) {
        std::string first = proxies[0];
        *info = {};
        if (first.rfind("direct://", 0) == 0) {
            info->accessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
        } else {
            // "http://host:port" -> host:port; other schemes (socks) are kept whole for the transfer.
            if (first.rfind("http://", 0) == 0)
                first = first.substr(7);
            while (!first.empty() && first.back() == '/')
                first.pop_back();
            info->accessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
            info->proxy = win::NarrowToWide(first, "UTF-8");
        }
    }
    if (proxies)
        px_proxy_factory_free_proxies(proxies);
    px_proxy_factory_free(factory);
    return found;
}

}  // namespace winhttp
