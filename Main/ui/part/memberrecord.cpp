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
