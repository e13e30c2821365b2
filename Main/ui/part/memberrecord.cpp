#include "ui/part/memberrecord.h"

#include <QHash>

#include <algorithm>

MemberListDiff diffMemberList(const QVector<MemberRecord>& shown, const QVector<MemberRecord>& incoming)
{
    // Every join and leave of a room syncs the whole list, in the same order each time: the records the two
    // lists share at their start and at their end are matched in place, and only those between them through
    // a table of peer ids, not by searching the shown ones for each.
    const int common = int(std::min(shown.size(), incoming.size()));
    int head = 0;
    while (head < common && shown[head].peerId == incoming[head].peerId)
        ++head;
    int tail = 0;
    while (tail < common - head
        && shown[shown.size() - 1 - tail].peerId == incoming[incoming.size() - 1 - tail].peerId)
        ++tail;
    const int shownEnd = int(shown.size()) - tail;
    const int incomingEnd = int(incoming.size()) - tail;

    QHash<QString, int> unmatched;
    for (int i = head; i < shownEnd; ++i)
        ++unmatched[shown[i].peerId];
    QHash<QString, int> matched;
    MemberListDiff diff;
    for (int i = head; i < incomingEnd; ++i) {
        const MemberRecord& record = incoming[i];
        const auto left = unmatched.find(record.peerId);
        if (left != unmatched.end() && left.value() > 0) {
            --left.value();
            ++matched[record.peerId];
        } else {
            diff.added.append(record);
        }
    }
    // Of the shown records between that share a peer id, the first ones are those matched.
    for (int i = head; i < shownEnd; ++i) {
        const auto first = matched.find(shown[i].peerId);
        if (first != matched.end() && first.value() > 0)
            --first.value();
        else
            diff.gone.append(shown[i]);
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
