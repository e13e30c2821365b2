// What showing one received text costs the meeting's chat panel (the program's own form, shown on screen):
// the text arrives as the room's report does, and the cost runs until the panel has laid it out and painted
// it. Measured with the chat holding 9 and 9,999 texts before it (the 10th and the 10,000th text); the goal
// is a ratio of at most 1.5. A class of 1,000 joining in one turn: the time their notices hold the panel.
// A chat of 10,000 texts, emoji in one in ten: what a change of the panel's width costs a reader at the end
// (the goal: at most 100 ms), what taking them in costs beside the same texts with Chinese for the emoji, and
// the first showing of a panel that took them in while hidden.
#include "global/customevents.h"
#include "ui/part/meetingchatroomform.h"

#include <bridge/bridge_init.h>
#include <chatwidgets/chatmanager.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A class's texts: short answers, sentences that wrap, a long one, emoticon codes, many senders.
QString textNumber(int n)
{
    static const char* const kTexts[] = {
        "好的",
        "老师，第三题的答案是不是 42？",
        "[\\haha] 听得很清楚",
        "I think the second approach is better because it keeps the state in one place and is easier to "
        "test.",
        "明白了，谢谢老师！[\\thumb]",
        "这一段能不能再讲一遍？刚才网络有点卡，没有听清楚后面关于边界条件的部分，尤其是循环结束的时候。",
        "+1",
    };
    return QString::fromUtf8(kTexts[n % int(sizeof kTexts / sizeof *kTexts)]) + QStringLiteral(" #%1").arg(n);
}

// textNumber's text, one in ten with emoji (single ones, a skin tone, a keycap, a joined sequence, a flag),
// or with as many Chinese characters in their place.
QString mixedText(int n, bool emoji)
{
    static const char* const kEmoji[]
        = { "😀", "😂👍🏽", "❤️❤️", "1️⃣", "🎉🇨🇳", "👨‍👩‍👧" };
    static const char* const kChinese[] = { "好", "好的", "明白", "一", "对对", "谢谢" };
    if (n % 10 != 9)
        return textNumber(n);
    const int kind = (n / 10) % 6;
    return textNumber(n) + QLatin1Char(' ') + QString::fromUtf8(emoji ? kEmoji[kind] : kChinese[kind]);
}

// A text at the room's limit of 8,192 bytes (UTF-8), of one of four kinds: one word longer than any row,
// words that wrap over many lines, control characters among letters, and a Chinese paragraph (no blanks)
// with English words, numbers and punctuation.
enum LimitKind { LongWord, Wrapping, Controls, Chinese, kLimitKinds };
const char* const kLimitNames[kLimitKinds]
    = { "one long word", "wrapping words", "control characters", "Chinese paragraph" };

QString textAtTheLimit(LimitKind kind, int n)
{
    constexpr int kBytes = 8192;
    std::string text = "#" + std::to_string(n) + " ";
    static const char* const kWords[]
        = { "lorem ", "ipsum ", "你好", "世界 ", "dolor ", "[\\haha] ", "sit " };
    static const char* const kChinese[] = { "我们今天讨论WebAssembly的性能问题，",
        "以及Fibonacci数列（第12345项）的计算：", "坐标(1,3)表示第一行第三列；", "版本3.14已经发布！" };
    for (int i = 0; int(text.size()) < kBytes; ++i) {
        switch (kind) {
        case LongWord:
            text += char('a' + i % 26);
            break;
        case Wrapping:
            text += kWords[i % 7];
            break;
        case Controls:
            text += i % 3 == 0 ? char(1 + i % 31) : i % 3 == 1 ? char(0x7f) : char('a' + i % 26);
            break;
        case Chinese:
            text += kChinese[i % 4];
            break;
        default:
            break;
        }
    }
    while (text.size() > size_t(kBytes) || (text.back() & 0xC0) == 0x80 || (text.back() & 0x80) != 0) {
        text.pop_back(); // never a character cut in two
    }
    return QString::fromStdString(text);
}

class Panel {
public:
    explicit Panel(bool shown = true)
    {
        form.resize(320, 600);
        if (shown)
            form.show();
        settle();
    }

    // Shows the panel for the first time; timed until it has laid out and painted. In seconds.
    double timedShow()
    {
        QElapsedTimer timer;
        timer.start();
        form.show();
        settle();
        return double(timer.nsecsElapsed()) / 1e9;
    }

    // Gives the panel `width`; timed until it has laid out and painted. In seconds.
    double timedResize(int width)
    {
        QElapsedTimer timer;
        timer.start();
        form.resize(width, form.height());
        settle();
        return double(timer.nsecsElapsed()) / 1e9;
    }

    // Takes in `count` mixed texts (see mixedText) one by one, each shown before the next; timed. In seconds.
    double timedMixed(int count, bool emoji)
    {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i)
            receive(mixedText(m_next, emoji));
        return double(timer.nsecsElapsed()) / 1e9;
    }

    int texts() const { return form.chatManager()->itemCount(); }

    // receive(), timed; in seconds.
    double timedReceive() { return timedReceive(textNumber(m_next)); }

    double timedReceive(const QString& text)
    {
        QElapsedTimer timer;
        timer.start();
        receive(text);
        return double(timer.nsecsElapsed()) / 1e9;
    }

    // Shows one more text and waits until the panel has taken it in and painted.
    void receive() { receive(textNumber(m_next)); }

    void receive(const QString& text)
    {
        const int n = m_next++;
        ReciveChatMsg message(QStringLiteral("peer-%1").arg(n % 200), QStringLiteral("学生 %1").arg(n % 200),
            text, m_time + n * 20);
        QCoreApplication::sendEvent(&form, &message);
        settle();
    }

    // `count` members joining in one turn of the loop, each join reported as the room does; timed until the
    // panel has shown and painted their notices. In seconds.
    double timedJoins(int count)
    {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i) {
            V3ShowChatRoomTipsEvent joined(QStringLiteral("学生 %1").arg(m_next++), true);
            QCoreApplication::sendEvent(&form, &joined);
        }
        settle();
        return double(timer.nsecsElapsed()) / 1e9;
    }

    // Starts over with `count` texts in the list (as a new meeting's list does).
    void refill(int count)
    {
        V3ReadyToAddMeetingEvent fresh(
            QString(), 0, QString(), QString(), QString(), QString(), QString(), QString(), QString(), 0, 0);
        QCoreApplication::sendEvent(&form, &fresh);
        settle();
        while (texts() < count)
            receive();
    }

private:
    // The list's own layout is deferred to a zero timer and its repaint to a posted request: a few passes of
    // the loop run both.
    static void settle()
    {
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::processEvents();
    }

    MeetingChatRoomForm form;
    int m_next = 0;
    qint64 m_time = QDateTime::currentMSecsSinceEpoch();
};

double medianOf(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// Both panels in one run, a text to each per iteration in turns, so that whatever else the machine does
// weighs on both alike. The iteration's time is the 10,000th text's; the counters give both medians and
// their ratio.
void ShowText(benchmark::State& state)
{
    constexpr int kSmall = 10;
    constexpr int kLarge = 10000;
    Panel small;
    Panel large;
    small.refill(kSmall - 1);
    large.refill(kLarge - 1);
    std::vector<double> smallSeconds;
    std::vector<double> largeSeconds;
    bool largeFirst = false;
    for (auto _ : state) {
        // The chat grows by one text per iteration: the small one starts over before it has doubled, the
        // large one grows by a few per cent at most.
        if (small.texts() >= 2 * kSmall)
            small.refill(kSmall - 1);
        largeFirst = !largeFirst;
        const double first = (largeFirst ? large : small).timedReceive();
        const double second = (largeFirst ? small : large).timedReceive();
        largeSeconds.push_back(largeFirst ? first : second);
        smallSeconds.push_back(largeFirst ? second : first);
        state.SetIterationTime(largeSeconds.back());
    }
    const double tenth = medianOf(smallSeconds);
    const double tenThousandth = medianOf(largeSeconds);
    state.counters["tenth_us"] = tenth * 1e6;
    state.counters["ten_thousandth_us"] = tenThousandth * 1e6;
    state.counters["ratio"] = tenThousandth / tenth;
    state.counters["held"] = large.texts();
}

BENCHMARK(ShowText)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One text at the limit shown by a panel that holds 200 texts: the time until it is laid out and painted.
void ShowTextAtTheLimit(benchmark::State& state)
{
    const auto kind = LimitKind(state.range(0));
    Panel panel;
    panel.refill(200);
    std::vector<double> seconds;
    int n = 0;
    for (auto _ : state) {
        seconds.push_back(panel.timedReceive(textAtTheLimit(kind, n++)));
        state.SetIterationTime(seconds.back());
    }
    state.SetLabel(kLimitNames[kind]);
    state.counters["median_ms"] = medianOf(seconds) * 1e3;
    state.counters["max_ms"] = *std::max_element(seconds.begin(), seconds.end()) * 1e3;
    state.counters["min_ms"] = *std::min_element(seconds.begin(), seconds.end()) * 1e3;
}

BENCHMARK(ShowTextAtTheLimit)
    ->DenseRange(0, kLimitKinds - 1)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A class of 1,000 joining in one turn, told to a panel that holds 200 texts: the time until all their
// notices are shown and painted, which holds the GUI thread.
void ShowClassJoining(benchmark::State& state)
{
    std::vector<double> seconds;
    for (auto _ : state) {
        state.PauseTiming();
        Panel panel;
        panel.refill(200);
        state.ResumeTiming();
        seconds.push_back(panel.timedJoins(1000));
        state.SetIterationTime(seconds.back());
    }
    state.counters["median_ms"] = medianOf(seconds) * 1e3;
    state.counters["max_ms"] = *std::max_element(seconds.begin(), seconds.end()) * 1e3;
}

BENCHMARK(ShowClassJoining)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kMixedTexts = 10000;

// Maximising and restoring the window: the panel with 10,000 mixed texts, the reader at the end, goes from
// 389 to 711 pixels wide and back. The iteration's time is the longer of the two.
void ChangeWidth(benchmark::State& state)
{
    Panel panel;
    panel.timedResize(389);
    panel.timedMixed(kMixedTexts, true);
    std::vector<double> wider;
    std::vector<double> narrower;
    for (auto _ : state) {
        wider.push_back(panel.timedResize(711));
        narrower.push_back(panel.timedResize(389));
        state.SetIterationTime(std::max(wider.back(), narrower.back()));
    }
    state.counters["wider_ms"] = medianOf(wider) * 1e3;
    state.counters["narrower_ms"] = medianOf(narrower) * 1e3;
    state.counters["max_ms"] = std::max(*std::max_element(wider.begin(), wider.end()),
                                   *std::max_element(narrower.begin(), narrower.end()))
        * 1e3;
}

BENCHMARK(ChangeWidth)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Taking in 10,000 mixed texts one by one, a reader at the end: one panel with emoji, one with Chinese in
// their place, a hundred texts to each in turns so that whatever else the machine does weighs on both alike.
// The iteration's time is the emoji panel's; the counters give both and their ratio (an emoji should cost
// what a character does).
void TakeInMixedTexts(benchmark::State& state)
{
    constexpr int kTurn = 100;
    std::vector<double> emojiSeconds;
    std::vector<double> chineseSeconds;
    for (auto _ : state) {
        state.PauseTiming();
        Panel emoji;
        Panel chinese;
        emoji.timedResize(389);
        chinese.timedResize(389);
        state.ResumeTiming();
        double withEmoji = 0;
        double withChinese = 0;
        for (int taken = 0; taken < kMixedTexts; taken += kTurn) {
            withEmoji += emoji.timedMixed(kTurn, true);
            withChinese += chinese.timedMixed(kTurn, false);
        }
        emojiSeconds.push_back(withEmoji);
        chineseSeconds.push_back(withChinese);
        state.SetIterationTime(withEmoji);
    }
    state.counters["emoji_s"] = medianOf(emojiSeconds);
    state.counters["chinese_s"] = medianOf(chineseSeconds);
    state.counters["ratio"] = medianOf(emojiSeconds) / medianOf(chineseSeconds);
}

BENCHMARK(TakeInMixedTexts)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A chat page that took in 10,000 mixed texts behind another page (the panel hidden): its first showing.
void ShowFilledPanel(benchmark::State& state)
{
    std::vector<double> seconds;
    for (auto _ : state) {
        state.PauseTiming();
        auto panel = std::make_unique<Panel>(false);
        panel->timedResize(389);
        panel->timedMixed(kMixedTexts, true);
        state.ResumeTiming();
        seconds.push_back(panel->timedShow());
        state.SetIterationTime(seconds.back());
        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
    state.counters["median_ms"] = medianOf(seconds) * 1e3;
}

BENCHMARK(ShowFilledPanel)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir config;
    const QByteArray configPath = config.path().toUtf8();
    bg::SetConfigLogDir(configPath.constData());
    static char name[] = "bench_chat_list";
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
