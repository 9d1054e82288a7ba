#include "portal_client.h"

#include "settings_file.h"

CWideString PortalBaseUrl(int32_t serverNum)
{
    const bool development = serverNum == 1;
    return GetIniText(L"Information", development ? L"DevPortalUrl" : L"PortalUrl",
                      development ? TEXT_DEV_PORTAL_URL : TEXT_PORTAL_URL, L".\\PelanoInfo");
}

CPortalClient::CPortalClient(int32_t serverNum) : connection(new CHTTPConnection), baseUrl(PortalBaseUrl(serverNum)) {}

CPortalClient::~CPortalClient()
{
    connection->Close();
    delete connection;
}

int32_t CPortalClient::Open(const CProxyInfo& proxy)
{
    bool connected = false;
    switch (proxy.type) {
    case 1:
        connected = connection->Connect(baseUrl, 1, proxy.autoProxyUrl.text);
        break;
    case 2:
        connected = connection->Connect(baseUrl, 2, proxy.proxyHost.text, proxy.proxyPort);
        break;
    case 0:
    case 3:
        connected = connection->Connect(baseUrl, proxy.type);
        break;
    default:
        return -1001;
    }
    return connected ? 0 : -1001;
}
