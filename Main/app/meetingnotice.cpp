#include "app/meetingnotice.h"

#include "app/zovmeetingapplication.h"
#include "global/meetingprompt.h"
#include "ui/mainwindow.h"
#include "ui/messageboxdialog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

#include <deque>

namespace {

struct Notice {
    QString title;
    QString text;
    int kind = 1;
    bool operator==(const Notice& other) const { return title == other.title && text == other.text; }
};

// Notices come from chat frames any member of the room may send: a box that ran its own loop would take the
// next frame inside it, and its notice another loop, without end.
struct Notices {
    MeetingNoticeSink sink;
    bool delivering = false; // a sink or prompt hook is running
    QPointer<MessageBoxDialog> box;
    Notice current;
    std::deque<Notice> waiting;

    bool isOpen() const { return delivering || box; }
};

Notices& notices()
{
    static Notices state;
    return state;
}

void openNext();

// Shows one notice. True when it has closed again already (a sink or hook took it).
bool deliver(const Notice& notice)
{
    Notices& state = notices();
    state.current = notice;
    if (state.sink || hasMeetingPromptHook()) {
        state.delivering = true;
        if (state.sink) {
            // A copy: the sink may replace itself.
            const MeetingNoticeSink sink = state.sink;
            sink(notice.title, notice.text, notice.kind);
        } else {
            MeetingPrompt prompt;
            prompt.title = notice.title;
            prompt.text = notice.text;
            prompt.buttons = notice.kind;
            runMeetingPrompt(prompt);
        }
        state.delivering = false;
        return true;
    }
    QWidget* parent = nullptr;
    if (auto* app = qobject_cast<ZovMeetingApplication*>(QCoreApplication::instance()))
        parent = app->mainWindow();
    auto* box = new MessageBoxDialog(notice.text, notice.kind, notice.title, parent);
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QDialog::finished, box, [box] {
        Notices& state = notices();
        if (state.box == box)
            state.box = nullptr;
        box->deleteLater();
        openNext();
    });
    state.box = box;
    box->show();
    return false;
}

// Opens the waiting notices one after another until one stays open or none is left.
void openNext()
{
    Notices& state = notices();
    while (!state.isOpen() && !state.waiting.empty()) {
        const Notice next = state.waiting.front();
        state.waiting.pop_front();
        deliver(next);
    }
}

void enqueue(const Notice& notice)
{
    Notices& state = notices();
    if (state.isOpen() && state.current == notice)
        return;
    for (const Notice& waiting : state.waiting) {
        if (waiting == notice)
            return;
    }
    if (int(state.waiting.size()) >= kMaxWaitingMeetingNotices) {
        qWarning() << "[提示过多，未显示]:" << notice.text;
        return;
    }
    state.waiting.push_back(notice);
}

} // namespace

void showMeetingNotice(const QString& title, const QString& text, int kind)
{
    enqueue(Notice { title, text, kind });
    openNext();
}

void setMeetingNoticeSink(MeetingNoticeSink sink)
{
    // A new receiver starts afresh: nothing shown or waiting before reaches it.
    Notices& state = notices();
    state.sink = std::move(sink);
    state.waiting.clear();
    delete state.box.data();
}
