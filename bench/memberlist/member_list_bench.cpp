// The meeting's member list (the program's side panel, shown, its member page in front) as a class comes and
// goes: a thousand members joining at once, then leaving at once, and one member joining or leaving a list of
// a thousand. Each change is timed from the list's sync, as the room's report makes it, until the panel has
// laid out and painted what it changed: how long the GUI thread is held. After each change the rows, their
// names and the count are checked. Goals: 100 ms for a thousand at once, 5 ms for one.
#include "global/meetingkeys.h"
#include "ui/part/meetingmemberform.h"
#include "ui/part/meetingmemberitemform.h"
#include "ui/part/memberlistwidget.h"

#include <bridge/bridge_init.h>
#include <bridge/dataauth.h>
#include <bridge/interface.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kClass = 1000;

MemberRecord member(int id, bool host = false)
{
    return { id, QStringLiteral("peer-%1").arg(id), QStringLiteral("学生 %1").arg(id),
        QString::fromLatin1(id % 3 == 0 ? "Phone" : "PC"), host };
}

QVector<MemberRecord> classOf(int first, int count)
{
    QVector<MemberRecord> members { member(1, true) };
    for (int id = first; id < first + count; ++id)
        members.append(member(id));
    return members;
}

class Panel {
public:
    Panel()
    {
        CD->data->set_data(kDataMeetingIsHost, bg::Value(true));
        CD->data->set_data(kDataMeetingSelfUserId, bg::Value(1LL));
        form.resize(318, 700);
        form.show();
        list = form.findChild<QListWidget*>(QStringLiteral("listWidget_viewer"));
        count = form.findChild<QLabel*>(QStringLiteral("label_viewer"));
        settle();
        // A meeting's list has turns to spare before its class comes: the widgets it makes ahead are there.
        auto* members = qobject_cast<MemberListWidget*>(list);
        QElapsedTimer idle;
        idle.start();
        for (int made = -1; members && made != members->rowWidgetCount() && idle.elapsed() < 5000;) {
            made = members->rowWidgetCount();
            settle();
        }
    }

    // Syncs the list to `members` and lets the panel lay out and paint; the time taken, in seconds.
    double timedSync(const QVector<MemberRecord>& members)
    {
        QElapsedTimer timer;
        timer.start();
        form.syncMemberList(members);
        settle();
        return double(timer.nsecsElapsed()) / 1e9;
    }

    // What is wrong with the list against `members` (host first, the others in their order), empty if
    // nothing: the count, and each row widget on show in the place of its member's row.
    std::string check(const QVector<MemberRecord>& members) const
    {
        if (!list || !count)
            return "no member list";
        if (list->count() != members.size())
            return "rows " + std::to_string(list->count()) + " for " + std::to_string(members.size());
        if (count->text() != QStringLiteral("成员列表 (%1)").arg(members.size()))
            return "count says " + count->text().toStdString();
        int shown = 0;
        for (const MeetingMemberItemForm* row : form.findChildren<MeetingMemberItemForm*>()) {
            if (!row->isVisible() || !row->geometry().intersects(list->viewport()->rect()))
                continue;
            ++shown;
            const int at = list->indexAt(row->geometry().center()).row();
            if (at < 0 || row->memberData().peerId != members[at].peerId
                || row->memberData().displayName != members[at].displayName)
                return "a row widget shows another member than row " + std::to_string(at);
        }
        if (list->count() > 0 && shown == 0)
            return "no row on show";
        return std::string();
    }

    // Syncs without letting the event loop run: one report of the room among many in a burst.
    void sync(const QVector<MemberRecord>& members) { form.syncMemberList(members); }
    int rows() const { return list ? list->count() : -1; }

    void scrollToMiddle()
    {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
        settle();
    }

    int widgets() const { return form.findChildren<MeetingMemberItemForm*>().size(); }

private:
    // The list's deferred placing, the repaints and the deletion of widgets let go are posted: a few passes
    // run them, as the event loop would.
    static void settle()
    {
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    MeetingMemberForm form;
    QListWidget* list = nullptr;
    QLabel* count = nullptr;
};

struct Worst {
    double seconds = 0;
    void take(double s) { seconds = std::max(seconds, s); }
};

// A class joins at once, then leaves at once, per iteration.
void ClassJoinsAndLeavesAtOnce(benchmark::State& state)
{
    Panel panel;
    const QVector<MemberRecord> alone = classOf(0, 0);
    const QVector<MemberRecord> full = classOf(2, kClass);
    panel.timedSync(alone);
    Worst join, leave;
    int widgets = 0;
    for (auto _ : state) {
        const double joined = panel.timedSync(full);
        std::string wrong = panel.check(full);
        widgets = std::max(widgets, panel.widgets());
        const double left = panel.timedSync(alone);
        if (wrong.empty())
            wrong = panel.check(alone);
        if (!wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            return;
        }
        join.take(joined);
        leave.take(left);
        state.SetIterationTime(joined + left);
    }
    state.counters["join_max_ms"] = join.seconds * 1e3;
    state.counters["leave_max_ms"] = leave.seconds * 1e3;
    state.counters["row_widgets"] = widgets;
}

// One member joins a list of a thousand scrolled to its middle, then leaves it again (one from the middle),
// per iteration.
void OneJoinsOrLeavesAThousand(benchmark::State& state)
{
    Panel panel;
    QVector<MemberRecord> members = classOf(2, kClass - 1);
    panel.timedSync(members);
    panel.scrollToMiddle();
    Worst join, leave;
    int next = 100000;
    for (auto _ : state) {
        members.append(member(next++));
        const double joined = panel.timedSync(members);
        std::string wrong = panel.check(members);
        members.removeAt(members.size() / 2);
        const double left = panel.timedSync(members);
        if (wrong.empty())
            wrong = panel.check(members);
        if (!wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            return;
        }
        join.take(joined);
        leave.take(left);
        state.SetIterationTime(joined + left);
    }
    state.counters["join_max_ms"] = join.seconds * 1e3;
    state.counters["leave_max_ms"] = leave.seconds * 1e3;
}

// A class comes in as the room reports it: a thousand joins in one burst, each a sync of the whole list as
// the meeting form makes it (its members in the order of their peer ids), then as many leaves; the whole
// burst is one hold of the GUI thread.
void ClassJoinsAndLeavesOneByOne(benchmark::State& state)
{
    Panel panel;
    QVector<MemberRecord> byPeer;
    for (int id = 2; id < 2 + kClass; ++id)
        byPeer.append(member(id));
    std::sort(byPeer.begin(), byPeer.end(),
        [](const MemberRecord& a, const MemberRecord& b) { return a.peerId < b.peerId; });
    Worst join, leave;
    for (auto _ : state) {
        QVector<MemberRecord> members { member(1, true) };
        QElapsedTimer timer;
        timer.start();
        for (const MemberRecord& next : byPeer) {
            const auto at = std::lower_bound(members.begin() + 1, members.end(), next,
                [](const MemberRecord& a, const MemberRecord& b) { return a.peerId < b.peerId; });
            members.insert(at, next);
            panel.sync(members);
        }
        panel.timedSync(members);
        const double joined = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        while (members.size() > 1) {
            members.removeAt(members.size() / 2);
            panel.sync(members);
        }
        panel.timedSync(members);
        const double left = double(timer.nsecsElapsed()) / 1e9;
        if (panel.rows() != 1) {
            state.SkipWithError("the host's row is not alone");
            return;
        }
        join.take(joined);
        leave.take(left);
        state.SetIterationTime(joined + left);
    }
    state.counters["join_max_ms"] = join.seconds * 1e3;
    state.counters["leave_max_ms"] = leave.seconds * 1e3;
}

BENCHMARK(ClassJoinsAndLeavesAtOnce)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ClassJoinsAndLeavesOneByOne)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OneJoinsOrLeavesAThousand)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir config;
    const QByteArray configPath = config.path().toUtf8();
    bg::SetConfigLogDir(configPath.constData());
    static char name[] = "bench_member_list";
    static char* bridgeArgv[] = { name, nullptr };
    bg::InitBridge(1, bridgeArgv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bg::UninitBridge();
    bg::SetConfigLogDir(nullptr);
    return 0;
}
