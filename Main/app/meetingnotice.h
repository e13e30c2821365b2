#pragma once

#include <QString>

#include <functional>

// The notices of the meeting forms. At most one is open at a time, and none runs an event loop: the program's
// message box is shown and the caller goes on. A notice given while one is open waits for it, the one open
// or one waiting with the same title and text is not repeated, and past kMaxWaitingMeetingNotices waiting
// the later ones are dropped with a log line. A test installs a sink (or a meeting prompt hook) that
// receives each notice as it opens, in place of the box; while it runs, the notice counts as open, so a sink
// may run an event loop as a modal box would and the notices given inside wait for it. GUI thread only.
using MeetingNoticeSink = std::function<void(const QString& title, const QString& text, int kind)>;

inline constexpr int kMaxWaitingMeetingNotices = 8;

void showMeetingNotice(const QString& title, const QString& text, int kind);
// An empty sink restores the message box. Either way, a box still open and the notices waiting are dropped.
void setMeetingNoticeSink(MeetingNoticeSink sink);
