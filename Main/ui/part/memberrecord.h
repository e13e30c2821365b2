#pragma once

#include <QString>
#include <QVector>

// One chat-room member as the chat-room connection hands it to the member list and its rows.
struct MemberRecord {
    qint64 userId = 0; // the member's chat-room member id
    QString peerId; // the member's chat-room peer id; the list matches records by this field alone
    QString displayName;
    QString deviceType; // "Phone" for a phone client; anything else is a PC
    bool host = false; // the host's record: its row goes on top
};

// What changed between the records the list shows and a new full list: the shown records whose peer id
// the new list no longer has (each shown record is matched at most once; the records both lists begin and
// end with are matched in place) and the new list's records that matched none, both in their lists' order.
// A record whose other fields changed counts as unchanged.
struct MemberListDiff {
    QVector<MemberRecord> gone;
    QVector<MemberRecord> added;
};

MemberListDiff diffMemberList(const QVector<MemberRecord>& shown, const QVector<MemberRecord>& incoming);

// What a member's row shows beyond its record: kept by the member list for every member, whether a row widget
// shows it at the moment or not, so that a row scrolled away and back shows what it showed before.
struct MemberRowState {
    MemberRecord record;
    int kind = 0; // co-broadcast: 0 none, 1 voice, 2 video
    int status = 0; // screen cast: 0 none, 1 running, 2 a request waiting for the host's answer
    QString tip; // the invitation's progress beside the name; none when empty
    quint64 tipSerial = 0; // tells one tip from the next, so that a late hide leaves a newer tip alone
    bool audioChecked = false; // the voice invitation is out
    bool videoChecked = false;
};

// What taking a member's state report changed beyond the state.
struct MemberStateChange {
    bool resize = false; // a screen-cast request appeared or went: the row's height changes
    bool hideTipLater = false; // the tip now tells of success, for a moment
};

// Takes a member's state report into `state`: `kind` 0 none, 1 voice, 2 video, 3 unchanged (a viewer's rows
// keep their kind), `status` 0 none, 1 running, 2 waiting, 3 unchanged. `host` is whether this client hosts.
MemberStateChange applyMemberState(MemberRowState& state, int kind, int status, bool host);

// A fresh serial for a tip, unique within the process.
quint64 nextTipSerial();
