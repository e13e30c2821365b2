#include "ui/part/memberrecord.h"

#include <QHash>

MemberListDiff diffMemberList(const QVector<MemberRecord>& shown, const QVector<MemberRecord>& incoming)
{
    // Every join and leave of a room syncs the whole list: records are matched through a table of peer ids,
    // not by searching the shown ones for each.
    QHash<QString, int> unmatched;
    for (const MemberRecord& record : shown)
        ++unmatched[record.peerId];
    QHash<QString, int> matched;
    MemberListDiff diff;
    for (const MemberRecord& record : incoming) {
        int& left = unmatched[record.peerId];
        if (left > 0) {
            --left;
            ++matched[record.peerId];
        } else {
            diff.added.append(record);
        }
    }
    // Of shown records sharing a peer id, the first ones are those matched.
    for (const MemberRecord& record : shown) {
        int& first = matched[record.peerId];
        if (first > 0)
            --first;
        else
            diff.gone.append(record);
    }
    return diff;
}

namespace {

constexpr int kKindVoice = 1;
constexpr int kKindVideo = 2;
constexpr int kUnchanged = 3;
constexpr int kStatusWaiting = 2;

} // namespace

quint64 nextTipSerial()
{
    static quint64 serial = 0;
    return ++serial;
}

MemberStateChange applyMemberState(MemberRowState& state, int kind, int status, bool host)
{
    MemberStateChange change;
    const int before = state.status;
    if (kind != kUnchanged && host) {
        state.kind = kind;
        if (kind == 0) {
            state.audioChecked = false;
            state.videoChecked = false;
        }
    }
    if (status != kUnchanged)
        state.status = status;
    if (!state.tip.isEmpty()) {
        if (kind == kKindVideo || kind == kKindVoice) {
            state.tip = QString::fromUtf8(kind == kKindVideo ? "视频连麦成功" : "语音连麦成功");
            state.tipSerial = nextTipSerial();
            change.hideTipLater = true;
        } else {
            state.tip.clear();
        }
    }
    change.resize = before == kStatusWaiting || state.status == kStatusWaiting;
    return change;
}
