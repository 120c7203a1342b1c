#include "serverconfig/pages.h"

#include "foundation/base/text.h"
#include "foundation/net/url.h"
#include "serverconfig/vocabulary.h"

#include <algorithm>

namespace korvane {
namespace {

// Moves `page` behind the marker; false, leaving it alone, when the marker is missing.
bool SkipPast(std::string_view& page, std::string_view marker)
{
    const size_t position = page.find(marker);
    if (position != std::string_view::npos)
        page.remove_prefix(position + marker.size());
    return position != std::string_view::npos;
}

void AddField(FormPost& post, bool wanted, std::string_view name, std::string_view value)
{
    if (wanted)
        post.body.append(post.body.empty() ? "" : "&").append(name).append("=" + UrlEncode(value, UrlEncoding::Value));
}

std::vector<FormPost> ParameterForm(const TServerDateTime& request)
{
    FormPost post{"/cgi-bin/admin/setparam.cgi", {}};
    AddField(post, request.setHostName, "System_hostname", request.hostName);
    AddField(post, !request.date.empty(), "System_date", request.date);
    AddField(post, !request.time.empty(), "System_time", request.time);
    AddField(post, request.setRootPassword, "Security_userpass_0", request.rootPassword);
    return {post};
}

// The password goes last, because the other request must still log in with the old one.
std::vector<FormPost> SystemPageForms(const std::string& folder, const TServerDateTime& request)
{
    FormPost system{folder + "system.cgi", {}};
    AddField(system, request.setHostName, "host", request.hostName);
    AddField(system, !request.date.empty() || !request.time.empty(), "method", "menu");
    AddField(system, !request.date.empty(), "date", request.date);
    AddField(system, !request.time.empty(), "time", request.time);
    FormPost security{folder + "security.cgi", {}};
    AddField(security, request.setRootPassword, "rootpass", request.rootPassword);
    return {system, security};
}

} // namespace

bool ServerConfig_IsDownloadTarget(std::string_view target)
{
    std::string path = UrlDecode(target.substr(0, target.find_first_of("?#")));
    // A server written in C ends the name at a NUL.
    path.resize(std::min(path.find('\0'), path.size()));
    std::ranges::replace(path, '\\', '/');
    path.erase(std::unique(path.begin(), path.end(), [](char a, char b) { return a == '/' && b == '/'; }), path.end());
    std::ranges::transform(path, path.begin(), ToLower);
    path = RemoveDotSegments(path);
    return std::ranges::any_of(
        std::initializer_list<std::string_view>{kConfigFilePage, kParameterFilePage}, [&](std::string_view page) {
            return path.starts_with(page) && (path.size() == page.size() || path[page.size()] == '/');
        });
}

std::string_view ServerConfig_FindTextarea(std::string_view page)
{
    if (!SkipPast(page, "textarea name") || !SkipPast(page, "readonly>"))
        return {};
    const size_t end = page.find("</textarea>");
    return end == std::string_view::npos ? std::string_view{} : page.substr(0, end);
}

uint16_t ServerConfig_ParseFtpPort(std::string_view page)
{
    if (!(SkipPast(page, "name=\"ftpp") || SkipPast(page, "name=ftpp")) || !SkipPast(page, "value="))
        return 0;
    if (page.starts_with('"'))
        page.remove_prefix(1);
    const int port = LeadingNumber(page.substr(0, page.find_first_of("\">")));
    return port >= 1 && port <= UINT16_MAX ? static_cast<uint16_t>(port) : 0;
}

Result ServerConfig_ComposeDateTime(std::string_view model, const TServerDateTime& request,
                                    std::vector<FormPost>* posts)
{
    if (request.hostName.size() > kConfigMaxHostNameLength || request.date.size() > kConfigMaxDateLength ||
        request.time.size() > kConfigMaxTimeLength || request.rootPassword.size() > kConfigMaxRootPasswordLength)
        return kErrBadArgument;
    const char family = ServerConfig_FamilyDigit(model);
    if (!IsKnownConfigFamily(family))
        return kConfigErrNoSuchEntry;
    *posts = family > '3' ? ParameterForm(request) : SystemPageForms(family == '3' ? "/setup/" : "/cgi-bin/", request);
    std::erase_if(*posts, [](const FormPost& post) { return post.body.empty(); });
    return posts->empty() ? kErrBadArgument : kOk;
}

} // namespace korvane
