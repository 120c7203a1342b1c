/*
 * Hands out dialog records from a vector that nothing here resizes, so a pointer to a record stays
 * good. ClientCreate and ServerCreate claim a record through Allocate and fill it from the INVITE
 * and its response. Later messages find it again by Call-ID and tags, or the owner by session ID.
 */
#include "streaming/sip/sip_dialog.h"

#include "streaming/sip/sip_trace.h"

namespace korvane {

// Free records are skipped because their blank fields could otherwise match, such as session ID 0.
template <typename Predicate>
TSIPDialog* SipDialogTable::FindInUse(Predicate matches)
{
    for (TSIPDialog& dialog : dialogs_) {
        if (dialog.state != TSIPDialog::State::Free && matches(dialog))
            return &dialog;
    }
    return nullptr;
}

bool SipDialogTable::IsFull() const
{
    return std::ranges::find(dialogs_, TSIPDialog::State::Free, &TSIPDialog::state) == dialogs_.end();
}

TSIPDialog* SipDialogTable::Allocate(const TSIPMsg& invite)
{
    const auto dialog = std::ranges::find(dialogs_, TSIPDialog::State::Free, &TSIPDialog::state);
    if (dialog == dialogs_.end()) {
        SIP_TRACE("Create Dialog Fail!");
        return nullptr;
    }
    // The record still counts as Free here; the caller must set its state, or the next Allocate
    // hands it out again.
    dialog->sessionId = ++lastSessionId_;
    dialog->callId = invite.callId;
    dialog->connection = invite.connection;
    return &*dialog;
}

TSIPDialog* SipDialogTable::ClientCreate(const TSIPMsg& invite, const TSIPMsg& response)
{
    TSIPDialog* dialog = Allocate(invite);
    if (!dialog)
        return nullptr;
    dialog->localParty = invite.from;
    dialog->localCSeq = invite.cseq.number;
    Update(*dialog, invite, response);
    SIP_TRACE("%s Dialog Call-ID %s, Session ID %u created.\r\n", response.IsProvisional() ? "Early" : "Confirmed",
              dialog->callId.c_str(), dialog->sessionId);
    return dialog;
}

void SipDialogTable::Update(TSIPDialog& dialog, const TSIPMsg& invite, const TSIPMsg& response)
{
    // Whatever is not a 1xx confirms the dialog, so a failure response must not be passed in.
    dialog.state = response.IsProvisional() ? TSIPDialog::State::Early : TSIPDialog::State::Confirmed;
    dialog.remoteParty = response.to;
    dialog.remoteTarget = response.contact.uri.empty() ? invite.requestUri : response.contact.uri;
    // Record-Route lists the proxy nearest the peer first, but our requests meet it last: "P2, P1"
    // is stored as P1, P2. A response without routes keeps the earlier ones.
    if (!response.routes.empty())
        dialog.routes.assign(response.routes.rbegin(), response.routes.rend());
}

TSIPDialog* SipDialogTable::ServerCreate(const TSIPMsg& invite, const TSIPMsg& response)
{
    TSIPDialog* dialog = Allocate(invite);
    if (!dialog)
        return nullptr;
    dialog->state = TSIPDialog::State::AwaitingAck;
    // Our tag stands in the response's To; the first INVITE's To has none.
    dialog->localParty = response.to;
    dialog->remoteParty = response.from;
    dialog->remoteTarget = invite.contact.uri;
    dialog->remoteCSeq = invite.cseq.number;
    SIP_TRACE("Dialog Call-ID %s, Session ID %u created .\r\n", dialog->callId.c_str(), dialog->sessionId);
    return dialog;
}

TSIPDialog* SipDialogTable::FindBySessionId(uint32_t sessionId)
{
    return FindInUse([&](const TSIPDialog& dialog) { return dialog.sessionId == sessionId; });
}

// A repeated INVITE carries no tag of ours yet, so only the Call-ID and the peer's tag are
// compared.
TSIPDialog* SipDialogTable::FindAnswered(const TSIPMsg& invite)
{
    return FindInUse([&](const TSIPDialog& dialog) {
        return dialog.state == TSIPDialog::State::AwaitingAck && dialog.callId == invite.callId &&
               dialog.remoteParty.tag == invite.from.tag;
    });
}

TSIPDialog* SipDialogTable::Find(std::string_view callId, const TSIPNameAddr& local, const TSIPNameAddr& remote)
{
    return FindInUse([&](const TSIPDialog& dialog) {
        if (dialog.callId != callId || dialog.localParty.tag != local.tag)
            return false;
        // An RFC 2543 peer sets no tag.
        return dialog.remoteParty.tag.empty() ? dialog.remoteParty.uri == remote.uri
                                              : dialog.remoteParty.tag == remote.tag;
    });
}

} // namespace korvane
