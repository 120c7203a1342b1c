#include "control/http_requests.h"

namespace korvane {

int HttpRequestSync(CKorvaneCtrl&, std::string_view, const HttpRequestOptions&)
{
    return -1;
}

void RenewHttpClient(CKorvaneCtrl&) {}

void ShutDownHttpRequests(CKorvaneCtrl&) {}

com::Handled OnHttpRequestMessage(CKorvaneCtrl&, const com::Message&)
{
    return com::kUnhandled;
}

void HttpRequestSlot::Abort()
{
    aborted_ = true;
}

} // namespace korvane
