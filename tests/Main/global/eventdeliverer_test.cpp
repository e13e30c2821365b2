/*
 * Tests the process-wide event hub, which sends each user event to every receiver registered for
 * its type, and also tests the clone() of each user event class. Every test takes a fresh event
 * type, so receivers registered by earlier tests never match. CountedEvent counts its live
 * instances, original and clones alike, in a static atomic that SetUp resets and TearDown checks
 * after flushing the queue, so any event the hub leaks or frees twice shows up. In most tests the
 * hub only posts during deliver(), and drain() or a wait runs the queued events on this thread
 * before the checks.
 */
#include "qt_test_app.h"
#include "support/safety_bound.h"

#include <global/customevents.h>
#include <global/eventdeliverer.h>

#include <QThread>
#include <QtTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// An event type of its own per test, so that tests never see each other's receivers.
int nextTestType()
{
    // Static, so the counter runs across all tests in the process and no two calls return the same
    // type: the first call gives User+501. This keeps the types clear of the application's own,
    // which the last test pins at 1001 to 1022.
    static int type = QEvent::User + 500;
    return ++type;
}

// Counts the live objects, so that a test sees every event freed exactly once.
class CountedEvent : public UserEvent {
public:
    // Every constructor increments and the destructor decrements, so `alive` equals the number of
    // instances not yet deleted.
    explicit CountedEvent(int type)
        : UserEvent(type)
    {
        ++alive;
    }
    CountedEvent(const CountedEvent& other)
        : UserEvent(other)
    {
        ++alive;
    }
    ~CountedEvent() override { --alive; }
    // Goes through the copy constructor, so each clone the hub makes is counted as well.
    UserEvent* clone() const override { return new CountedEvent(*this); }

    // Atomic because events are created on worker threads in the concurrency tests.
    static std::atomic<int> alive;
};
std::atomic<int> CountedEvent::alive { 0 };

class Receiver : public QObject {
public:
    bool event(QEvent* e) override
    {
        // Built-in events still reach QObject, so only user events are recorded, and each one is
        // accepted.
        if (e->type() < QEvent::User)
            return QObject::event(e);
        received.push_back(e);
        // Records the thread that ran event(), which the worker-delivery test compares with the
        // main thread.
        threads.push_back(QThread::currentThread());
        return true;
    }
    std::vector<const void*> received; // addresses only: the events are gone after event() returns
    std::vector<QThread*> threads;
};

class EventDelivererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        // A fresh type means no receiver registered by an earlier test is called.
        type = nextTestType();
        // The counter is static, so it would otherwise carry over from the previous test.
        CountedEvent::alive = 0;
    }
    void TearDown() override
    {
        // Queued events are freed only when they are dispatched or their receiver dies, so the
        // queue is flushed first; otherwise pending events would count as leaks.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(CountedEvent::alive, 0) << "an event was leaked";
    }
    // With no arguments this dispatches the posted events of every object on the calling thread.
    static void drain() { QCoreApplication::sendPostedEvents(); }

    // A singleton, so registrations outlive each test; this is why each test uses its own type.
    EventDeliverer* hub = EventDeliverer::instance();
    int type = 0;
};

TEST_F(EventDelivererTest, EveryReceiverGetsItsOwnObjectAndTheLastGetsTheOriginal)
{
    Receiver a, b, c;
    for (Receiver* r : { &a, &b, &c })
        hub->registerReceiver(type, r);

    auto* original = new CountedEvent(type);
    hub->deliver(original);
    // With three registrations, deliver() queues two clones plus the original it was given: 3
    // alive.
    EXPECT_EQ(CountedEvent::alive, 3) << "two clones and the original wait in the queue";
    drain();

    ASSERT_EQ(a.received.size(), 1u);
    ASSERT_EQ(b.received.size(), 1u);
    ASSERT_EQ(c.received.size(), 1u);
    EXPECT_NE(a.received[0], b.received[0]);
    EXPECT_NE(a.received[0], original);
    EXPECT_NE(b.received[0], original);
    // Addresses are only compared, never dereferenced; the last receiver registered gets the very
    // object passed to deliver().
    EXPECT_EQ(c.received[0], original);
}

TEST_F(EventDelivererTest, RegisteringTwiceGivesTwoCopies)
{
    Receiver a;
    hub->registerReceiver(type, &a);
    // Duplicate registrations are kept, one queued copy each.
    hub->registerReceiver(type, &a);
    hub->deliver(new CountedEvent(type));
    drain();
    EXPECT_EQ(a.received.size(), 2u);
}

TEST_F(EventDelivererTest, EventWithoutReceiverIsFreedAtOnce)
{
    hub->deliver(new CountedEvent(type));
    // With no receiver for the type, the event is gone before deliver() returns, with no drain
    // needed.
    EXPECT_EQ(CountedEvent::alive, 0);
}

TEST_F(EventDelivererTest, UnregisteredReceiverGetsNothingOthersStillDo)
{
    Receiver a, b;
    hub->registerReceiver(type, &a);
    hub->registerReceiver(type, &b);
    hub->registerReceiver(type, &a);
    // `a` is registered twice but unregistered once, and gets nothing: one unregister removes all
    // of its entries for the type.
    hub->unregisterReceiver(type, &a);

    hub->deliver(new CountedEvent(type));
    drain();
    EXPECT_TRUE(a.received.empty());
    EXPECT_EQ(b.received.size(), 1u);
}

TEST_F(EventDelivererTest, DestroyedReceiverIsSkippedForEveryType)
{
    const int otherType = nextTestType();
    Receiver survivor;
    auto doomed = std::make_unique<Receiver>();
    hub->registerReceiver(type, doomed.get());
    hub->registerReceiver(otherType, doomed.get());
    hub->registerReceiver(type, &survivor);
    doomed.reset(); // would be a use after free in deliver() if it stayed registered

    hub->deliver(new CountedEvent(type));
    hub->deliver(new CountedEvent(otherType));
    // The destroyed receiver is gone from both types' lists; otherType then has no receiver, so
    // its event is freed at once.
    EXPECT_EQ(CountedEvent::alive, 1) << "only the survivor's event is queued";
    drain();
    EXPECT_EQ(survivor.received.size(), 1u);
}

TEST_F(EventDelivererTest, ReceiverDestroyedWithEventsQueuedLosesThemCleanly)
{
    Receiver survivor;
    auto doomed = std::make_unique<Receiver>();
    hub->registerReceiver(type, doomed.get());
    hub->registerReceiver(type, &survivor);
    hub->deliver(new CountedEvent(type));
    // The first event is already queued for `doomed`; destroying it discards that event, and
    // TearDown's count shows it was freed.
    doomed.reset();
    hub->deliver(new CountedEvent(type));
    drain();
    EXPECT_EQ(survivor.received.size(), 2u);
}

TEST_F(EventDelivererTest, DeliveryFromWorkerIsHandledOnReceiverThread)
{
    Receiver a, b;
    hub->registerReceiver(type, &a);
    hub->registerReceiver(type, &b);

    // deliver() runs on a thread with no event loop; the events are posted to receivers living on
    // the main thread.
    std::thread worker([this] { hub->deliver(new CountedEvent(type)); });
    worker.join();

    // qWaitFor processes this thread's events while it waits, which is what runs the posted
    // events.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.received.size() == 1 && b.received.size() == 1; }, testsupport::kSafetyBoundMs));
    EXPECT_EQ(a.threads[0], QThread::currentThread());
    EXPECT_EQ(b.threads[0], QThread::currentThread());
}

TEST_F(EventDelivererTest, ConcurrentRegistrationAndDeliveryStayConsistent)
{
    Receiver sink;
    hub->registerReceiver(type, &sink);
    constexpr int rounds = 200;
    // Each `passing` is registered and destroyed on the worker while the sender delivers, so the
    // hub's list changes under concurrent delivery.
    std::thread churn([this] {
        for (int i = 0; i < rounds; ++i) {
            Receiver passing;
            hub->registerReceiver(type, &passing);
        } // destroyed while registered, on this worker thread
    });
    std::thread sender([this] {
        for (int i = 0; i < rounds; ++i)
            hub->deliver(new CountedEvent(type));
    });
    churn.join();
    sender.join();
    // Waits for all 200; the check below repeats the size so that a failure prints the actual
    // count.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sink.received.size() == rounds; }, testsupport::kSafetyBoundMs));
    EXPECT_EQ(sink.received.size(), size_t(rounds));
}

// clone() must keep the class, the type and every payload field.
template <class E, class Fields> void expectCloneKeeps(const E& original, Fields fields)
{
    // Labels failures with the class being checked.
    SCOPED_TRACE(typeid(E).name());
    // Owns the clone, so the check itself leaks nothing.
    std::unique_ptr<UserEvent> copy(original.clone());
    ASSERT_NE(copy.get(), &original);
    EXPECT_EQ(copy->type(), original.type());
    // The static eventType must match the type the clone reports at run time.
    EXPECT_EQ(int(copy->type()), E::eventType);
    // Checks that the clone is of the same concrete class, not just a UserEvent.
    auto* typed = dynamic_cast<E*>(copy.get());
    ASSERT_NE(typed, nullptr);
    // `fields` projects the payload into a value or tuple, so one comparison covers every field;
    // `none` returns 0 for classes with no payload.
    EXPECT_EQ(fields(*typed), fields(original));
}

TEST(UserEventClone, KeepsEveryPayloadField)
{
    // Classes without payload compare 0 with 0, so for them only type and class are checked.
    auto none = [](const auto&) { return 0; };
    expectCloneKeeps(CloseMeetingEvent(), none);
    expectCloneKeeps(LoginEvent(), none);
    expectCloneKeeps(PayEvent(), none);
    expectCloneKeeps(ReciveChatMsg("p1", "张三", "你好", 1700000000123LL),
        [](const ReciveChatMsg& e) { return std::make_tuple(e.peer, e.handle, e.text, e.time); });
    expectCloneKeeps(SendChatMsg("hi\n there "), [](const SendChatMsg& e) { return e.text; });
    expectCloneKeeps(AddFaceEvent(":/image/face/1.png"), [](const AddFaceEvent& e) { return e.path; });
    expectCloneKeeps(
        ViewerMemberDeleteEvent(0x100000000LL), [](const ViewerMemberDeleteEvent& e) { return e.userId; });
    expectCloneKeeps(ViewerMemberInviteEvent(0x123456789LL, 2, true),
        [](const ViewerMemberInviteEvent& e) { return std::make_tuple(e.userId, e.kind, e.invite); });
    expectCloneKeeps(RefreshMemItemStateEvent(0x223456789LL, 2, 3),
        [](const RefreshMemItemStateEvent& e) { return std::make_tuple(e.userId, e.kind, e.status); });
    expectCloneKeeps(ViewerMemberToupingEvent(0x323456789LL, true),
        [](const ViewerMemberToupingEvent& e) { return std::make_tuple(e.userId, e.accept); });
    expectCloneKeeps(ViewerMemberToupingEndEvent(0x423456789LL),
        [](const ViewerMemberToupingEndEvent& e) { return e.userId; });
    expectCloneKeeps(ShowNormalWindowEvent(), none);
    expectCloneKeeps(V3ReadyToCreateMeetingEvent("主题", "1234", QRect(1, 2, 30, 40), 3, 86400000000LL, 7),
        [](const V3ReadyToCreateMeetingEvent& e) {
            return std::make_tuple(e.title, e.password, e.area, e.audioMode, e.duration, e.viewer);
        });
    expectCloneKeeps(V3ReadyToAddMeetingEvent("nick", 0x523456789LL, "s1", "chat.example.com", "wss://x",
                         "title", "room", "pwd", "s2", 7200000000LL, 9),
        [](const V3ReadyToAddMeetingEvent& e) {
            return std::make_tuple(e.userName, e.mainStreamId, e.spare1, e.chatHost, e.chatWss, e.title,
                e.roomId, e.roomPwd, e.spare2, e.duration, e.viewer);
        });
    expectCloneKeeps(V3ShowFullScreenEvent(), none);
    expectCloneKeeps(
        V3ControlSystemAudioEvent(true), [](const V3ControlSystemAudioEvent& e) { return e.mute; });
    expectCloneKeeps(
        V3ControlMicroAudioEvent(true), [](const V3ControlMicroAudioEvent& e) { return e.mute; });
    expectCloneKeeps(V3WindowsStateChangeEvent(), none);
    expectCloneKeeps(V3ShowChatRoomTipsEvent("李四", true),
        [](const V3ShowChatRoomTipsEvent& e) { return std::make_tuple(e.name, e.joined); });
    expectCloneKeeps(V3StreamReadyEvent(), none);
    expectCloneKeeps(V3LogoutEvent(), none);
    expectCloneKeeps(ChatTextRefusedEvent("[\\haha] 你好", true),
        [](const ChatTextRefusedEvent& e) { return std::make_tuple(e.text, e.silenced); });
}

TEST(UserEventClone, TypesAreUserPlusOneToTwentyTwo)
{
    // QEvent::User is 1000, so these are User+1, +5, +8, +13, +15 and +22.
    EXPECT_EQ(CloseMeetingEvent::eventType, 1001);
    EXPECT_EQ(ReciveChatMsg::eventType, 1005);
    EXPECT_EQ(ViewerMemberDeleteEvent::eventType, 1008);
    EXPECT_EQ(ShowNormalWindowEvent::eventType, 1013);
    EXPECT_EQ(V3ReadyToAddMeetingEvent::eventType, 1015);
    EXPECT_EQ(V3LogoutEvent::eventType, 1022);
}

} // namespace
