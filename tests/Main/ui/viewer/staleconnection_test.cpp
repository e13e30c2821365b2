// A connection's signal queued before the connection was deleted reaches the form after its replacement was
// made at the very same address (the allocator here reuses it, as glibc's usually does): it must not act on
// the replacement.
#include "viewer_support.h"

#include "ui_meetingmainform.h"

#include "global/datakeys.h"
#include "ui/part/chatcommands.h"

#include "support/address_reuse.h"

using namespace viewertest;

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

class StaleConnectionSignal : public ViewerFixture {
protected:
    void TearDown() override
    {
        addressreuse::finish();
        setData(kRoomIsHost, bg::Value(false));
        ViewerFixture::TearDown();
    }

    // The connection reports its loss; the form hears it queued, later.
    void loseQueued(int connection)
    {
        ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::state(zovwebrtc::kStateLost) }));
        ASSERT_TRUE(engine->waitIdle(connection));
    }

    void command(const char* chatId, const Json::Value& command)
    {
        ViewerFixture::command(chatId, chatcommand::text(command));
        settle();
    }
};

TEST_F(StaleConnectionSignal, LossOfAReplacedMainPullLeavesTheNewMeetingRunning)
{
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    PeerConnectionWrapper* old = form->mainPull();
    ASSERT_NE(old, nullptr);
    loseQueued(0);

    addressreuse::reuseOnNextAllocation(old, sizeof(PeerConnectionWrapper));
    join();
    ASSERT_EQ(form->mainPull(), old) << "the new pull is not where the old one was";
    ASSERT_TRUE(engine->waitForConnections(2));
    settle();
    EXPECT_FALSE(form->isClosing());
    EXPECT_EQ(form->mainPull(), old);
    EXPECT_FALSE(engine->closed(1));
}

TEST_F(StaleConnectionSignal, LossOfAReplacedMemberPullLeavesTheNewPullOnTheScene)
{
    setData(kRoomIsHost, bg::Value(true));
    setData(kRoomPusherNum, bg::Value(4LL));
    setData(kDataChatMicroNum, bg::Value(0LL));
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    peers();
    ASSERT_TRUE(form->isHost());
    EventDeliverer::instance()->deliver(new ViewerMemberInviteEvent(kOtherId, 1, true));
    settle();
    command("p-other", chatcommand::receiveInvitation(kOtherId, true));
    // The main pull's connection exists (it was answered): the member's pull gets the next one, made in the
    // engine's own time, and hears it once it has made its offer on it.
    const int connection = engine->connectionCount();
    command("p-other", chatcommand::streamUrl(kOtherId, 71, true, true));
    ASSERT_EQ(form->coBroadcasts().size(), 1);
    const CoBroadcastRecord& record = form->coBroadcasts().front();
    PeerConnectionWrapper* old = record.connection.data();
    ASSERT_NE(old, nullptr);
    ASSERT_NE(record.source, nullptr);
    ASSERT_TRUE(engine->waitForCall(connection, "createOffer"));
    loseQueued(connection);

    // Announced again: the pull is made anew and its source put back on the scene.
    addressreuse::reuseOnNextAllocation(old, sizeof(PeerConnectionWrapper));
    command("p-other", chatcommand::streamUrl(kOtherId, 72, true, true));
    ASSERT_EQ(form->coBroadcasts().front().connection.data(), old)
        << "the new pull is not where the old one was";
    settle();
    EXPECT_NE(form->coBroadcasts().front().source, nullptr);
    EXPECT_EQ(form->form()->widget_center->sources().size(), 1u);
}

} // namespace
