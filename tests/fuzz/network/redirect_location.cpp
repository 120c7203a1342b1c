// A Location that was resolved, written out again in full, resolves to the same place, and a login only goes where
// the host is the same.
#include "foundation/base/bytes.h"
#include "foundation/base/text.h"
#include "foundation/net/redirect.h"
#include "foundation/net/url.h"

#include <cstdlib>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const HttpLocation camera{false, "cam.test", kHttpDefaultPort, "/cgi-bin/a.cgi?x=1"};
    const std::optional<HttpLocation> there = ResolveLocation(camera, AsText({data, size}));
    if (!there)
        return 0;
    if (there->port == 0 || !there->path.starts_with('/') || !IsPlainHost(there->host) ||
        (KeepsLogin(camera, *there) && !EqualsNoCase(there->host, camera.host)))
        std::abort();
    const std::string written = Format("%s://%s:%u%s", there->secure ? "https" : "http", UrlHost(there->host).c_str(),
                                       there->port, there->path.c_str());
    if (ResolveLocation(camera, written) != there)
        std::abort();
    return 0;
}
