// SIPp as the camera's SIP side. A test writes the call as a sum of steps; SIPp fails when anything else happens.
//
//     Sipp camera{sipp::Expect("INVITE") + sipp::Reply("486 Busy Here") + sipp::Expect("ACK")};
#pragma once

#include <gtest/gtest.h>

#include "foundation/base/text.h"
#include "support/files.h"
#include "support/process.h"

namespace korvane::test {

namespace sipp {

inline constexpr const char* kUser = "root";
inline constexpr const char* kPassword = "se cret";
inline constexpr uint16_t kRtpPort = 7078;

inline std::string Expect(const std::string& method, const std::string& actions = {})
{
    return "<recv request=\"" + method + "\">" + (actions.empty() ? "" : "<action>" + actions + "</action>") +
           "</recv>\n";
}

inline std::string ExpectStatus(int status, const std::string& actions = {})
{
    return Format("<recv response=\"%d\">", status) + (actions.empty() ? "" : "<action>" + actions + "</action>") +
           "</recv>\n";
}

// An action for Expect: the message must match the regular expression.
inline std::string Matching(const std::string& pattern)
{
    return "<ereg regexp=\"" + pattern + "\" search_in=\"msg\" check_it=\"true\" assign_to=\"match\"/>";
}

inline std::string Send(const std::string& message)
{
    return "<send><![CDATA[\n" + message + "\n]]></send>\n";
}

// Answers the last request. `tag` is for requests whose To has none yet.
inline std::string Reply(const std::string& status, const std::string& headers = {}, const std::string& body = {},
                         const std::string& tag = ";tag=camera")
{
    return Send("SIP/2.0 " + status + "\n[last_Via:]\n[last_From:]\n[last_To:]" + tag +
                "\n[last_Call-ID:]\n[last_CSeq:]\n" + headers + "Content-Length: [len]\n\n" + body);
}

inline std::string ReplyInCall(const std::string& status, const std::string& headers = {})
{
    return Reply(status, headers, {}, {});
}

// The request must carry the right answer to the challenge, as SIPp computes it.
inline std::string ExpectVerified(const std::string& method, const std::string& actions = {})
{
    static int count = 0;
    const std::string label = Format("verified%d", ++count);
    return Expect(method,
                  Format("<verifyauth assign_to=\"valid\" username=\"%s\" password=\"%s\"/>", kUser, kPassword) +
                      actions) +
           "<nop test=\"valid\" next=\"" + label + "\"/>\n" + Reply("403 Forbidden") + Expect("NEVER") +
           "<label id=\"" + label + "\"/>\n";
}

inline std::string Challenge(const std::string& parameters = "realm=\"camera\", nonce=\"4711\"")
{
    return "WWW-Authenticate: Digest " + parameters + "\n";
}

inline std::string Refuse(const std::string& status, const std::string& headers = {})
{
    return Reply(status, headers) + Expect("ACK");
}

// Accepts the INVITE, and notes what HangUp needs from the ACK.
inline std::string Accept(const std::string& direction = "recvonly")
{
    return Reply("200 OK",
                 "Contact: <sip:camera@[local_ip]:[local_port];transport=[transport]>\nContent-Type: application/sdp\n",
                 Format("v=0\no=- 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\nm=audio %d RTP/AVP 0\na=%s",
                        kRtpPort, direction.c_str())) +
           Expect("ACK", "<ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" assign_to=\"caller\"/>"
                         "<ereg regexp=\".*\" search_in=\"hdr\" header=\"To:\" assign_to=\"callee\"/>") +
           "<Reference variables=\"caller,callee\"/>\n";
}

inline std::string HangUp()
{
    return Send("BYE sip:viewer@[remote_ip] SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
                "From:[$callee]\nTo:[$caller]\nCall-ID: [call_id]\nCSeq: 1 BYE\nContent-Length: 0\n") +
           ExpectStatus(200);
}

// An action for the caller's INVITE: its Contact is where the requests within the call go.
inline std::string NoteContact()
{
    return "<ereg regexp=\"sip:[^>;]*\" search_in=\"hdr\" header=\"Contact:\" assign_to=\"contact\"/>";
}

// A new offer within the call, after an INVITE with NoteContact and Accept, as INVITE number `cseq`; the caller's
// answer must come without ringing.
inline std::string OfferAgain(int cseq, const std::string& media, int status, const std::string& actions = {})
{
    const std::string dialog = Format("From:[$callee]\nTo:[$caller]\nCall-ID: [call_id]\nCSeq: %d ", cseq);
    return Send("INVITE [$contact] SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n" +
                dialog +
                "INVITE\nContact: <sip:camera@[local_ip]:[local_port];transport=[transport]>\n"
                "Content-Type: application/sdp\nContent-Length: [len]\n\n"
                "v=0\no=- 1 2 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n" +
                media) +
           ExpectStatus(status, actions) +
           Send("ACK [$contact] SIP/2.0\n" +
                std::string{status < 300 ? "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
                                         : "[last_Via:]\n"} +
                dialog + "ACK\nContent-Length: 0\n") +
           "<Reference variables=\"contact\"/>\n";
}

inline std::string AwaitBye()
{
    return Expect("BYE") + ReplyInCall("200 OK");
}

inline std::string RingUntilCancelled()
{
    return Expect("INVITE", "<ereg regexp=\".*\" search_in=\"hdr\" header=\"CSeq:\" assign_to=\"invite\"/>") +
           Reply("180 Ringing") + Expect("CANCEL") + Reply("200 OK") +
           Send("SIP/2.0 487 Request Terminated\n[last_Via:]\n[last_From:]\n[last_To:];tag=camera\n[last_Call-ID:]\n"
                "CSeq:[$invite]\nContent-Length: 0\n") +
           Expect("ACK");
}

inline std::string ChallengeThenAccept(const std::string& challenge = Challenge())
{
    return Expect("INVITE") + Refuse("401 Unauthorized", challenge) + ExpectVerified("INVITE") + Accept();
}

} // namespace sipp

struct SippOptions {
    std::string afterOptions = sipp::Reply("200 OK"); // the steps that follow the first OPTIONS
    bool tcp = false;
    uint16_t port = 5060;
    int limitSeconds = 60;
};

class Sipp {
public:
    // `call` begins with the INVITE. The OPTIONS before it has a Call-ID of its own, so SIPp counts two calls.
    explicit Sipp(const std::string& call, const SippOptions& options = {})
        : peer_{Command(call, options), options.port}
    {}

    // Waits for the end of the scenario.
    ::testing::AssertionResult Passed()
    {
        const CommandResult result = peer_.Wait();
        if (result.status == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "SIPp gave " << result.status << "\n" << result.errors << Messages();
    }

    // All that SIPp has sent and received so far.
    static std::string Messages() { return Exists("sipp.log") ? ReadText("sipp.log") : ""; }

private:
    static std::string Command(const std::string& call, const SippOptions& options)
    {
        const std::string steps = call + "<nop next=\"end\"/>\n<label id=\"options\"/>\n" + options.afterOptions;
        WriteText("sipp.xml",
                  "<?xml version=\"1.0\"?>\n<scenario name=\"camera\">\n"
                  "<recv request=\"OPTIONS\" optional=\"true\" next=\"options\"/>\n" +
                      steps + "<label id=\"end\"/>\n<nop/>\n" +
                      (steps.find("\"match\"") != std::string::npos ? "<Reference variables=\"match\"/>" : "") +
                      "</scenario>\n");
        return Format("rm -f sipp.log; exec sipp -sf sipp.xml -i 127.0.0.1 -p %d -t %s -m 2 -nostdin -timeout %d "
                      "-timeout_error -trace_msg -message_file sipp.log >/dev/null",
                      options.port, options.tcp ? "t1" : "u1", options.limitSeconds);
    }

    Peer peer_;
};

} // namespace korvane::test
