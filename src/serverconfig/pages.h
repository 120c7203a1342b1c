// The servers' set-up pages: what to take from them, and what to post to them. Pure functions.
#pragma once

#include "serverconfig/server_config.h"

#include <vector>

namespace korvane {

// The pages that hand out the whole configuration, passwords and all.
inline constexpr char kConfigFilePage[] = "/cgi-bin/admin/configfile.cgi";
inline constexpr char kParameterFilePage[] = "/setup/parafile.html";

// Whether a request for `target` (a path, with its query and fragment if any) reaches one of those pages as some server
// reads it: whatever the case, %xx escapes, dot segments, doubled slashes or backslashes, and also with more path
// behind the page's, which a CGI takes as its own.
bool ServerConfig_IsDownloadTarget(std::string_view target);

// The configuration in the read-only text area of parafile.html, as it stands; empty when there is none.
std::string_view ServerConfig_FindTextarea(std::string_view page);

// The value of the form field "ftpp"; 0 when the page names no valid port.
uint16_t ServerConfig_ParseFtpPort(std::string_view page);

struct FormPost {
    std::string path;
    std::string body;

    bool operator==(const FormPost&) const = default;
};

// The one or two posts that set these items on that model. kErrBadArgument when there is nothing to set or a text is
// too long; kConfigErrNoSuchEntry for a model of no known family.
Result ServerConfig_ComposeDateTime(std::string_view model, const TServerDateTime& request,
                                    std::vector<FormPost>* posts);

} // namespace korvane
