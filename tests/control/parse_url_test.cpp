#include "control/url/parse_url.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(ParseUrl, SplitsWhatHostsGive)
{
    // As "user|password|host|port|path", with '-' for no login.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"http://ann:a%3Ab@10.0.0.5:8080/video.mjpg?x=1", L"ann|a%3Ab|10.0.0.5|8080|/video.mjpg?x=1"},
        {L"HTTPS://cam", L"-|cam|443|"},
        {L"rtsp://cam/live.sdp", L"-|cam|554|/live.sdp"},
        {L"http://[fe80::1]:81/x", L"-|fe80::1|81|/x"},
        {L"http://a:b:c@cam/", L"a:b|c|cam|80|/"},
        {L"http://ann@cam/", L"-|cam|80|/"},
        {L"http://ann:x@y@cam/a@b:c", L"ann|x|cam|80|/a@b:c"},
        {L"http://cam?to=ann:x@evil", L"-|cam|80|/?to=ann:x@evil"},
        {L"http://cam#@evil/", L"-|cam|80|"},
        {L"http://cam/cmd?a=1#frag", L"-|cam|80|/cmd?a=1"},
        {L"/cmd/ok?a=1#frag?b=2", L"-||0|/cmd/ok?a=1"},
        {L"http://cam:65536/", L"-|cam|80|/"},
        {L"http://cam:4294967377/", L"-|cam|80|/"},
        {L"/cgi-bin/x?http://a", L"-||0|/cgi-bin/x?http://a"},
        {L"cam:81/x", L"-|cam|81|/x"},
        {L"http://[", L"-|[|80|"},
        {L"", L"-||0|"},
    };
    for (const auto& [text, expected] : cases) {
        const ParsedUrl url = ParseUrl(text);
        const std::wstring login = url.login ? url.login->user + L'|' + url.login->password : L"-";
        EXPECT_EQ(login + L'|' + url.host + L'|' + std::to_wstring(url.PortOrDefault()) + L'|' + url.path, expected);
    }
}

} // namespace
} // namespace korvane
