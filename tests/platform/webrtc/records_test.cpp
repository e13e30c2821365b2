// The configuration, factory and connection records over an engine: words reach the engine with their
// arguments, the description is copied like snprintf, and closing clears the owner's slot last, with no call
// reaching the engine after close.
#include <zovwebrtc/scriptedengine.h>
#include <zovwebrtc/zovwebrtc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using namespace zovwebrtc;

// Each test's connections report through m_callbacks, and TearDown sets the default engine back to
// null, which restores the built-in one (the first test checks this), so a scripted engine
// installed by one test does not carry over into the next.
class RecordsTest : public ::testing::Test {
protected:
    void TearDown() override { setDefaultEngine(nullptr); }

    // A connection of a fresh factory over the engine, configured with words 1 and 2 as given.
    peer_connection* connect(std::shared_ptr<Engine> engine, int singleTransport = 1, int hostOnly = 1)
    {
        // A null engine makes the factory take the default engine, which is how the first test
        // reaches its scripted one through connect(nullptr).
        peer_connection_factory* factory = create_peer_connection_factory(std::move(engine));
        rtc_configuration* configuration = create_rtc_configuration();
        // With 1 and 1 the engine records "singleTransport" and "hostCandidatesOnly"; with 0 and 0
        // it records "transportPerKind" and "anyCandidates", as the words test expects.
        configuration->set_single_transport(configuration->handle, singleTransport);
        configuration->set_host_candidates_only(configuration->handle, hostOnly);
        peer_connection* connection
            = factory->create_peer_connection(factory->handle, configuration, &m_callbacks);
        // Each destroy function takes the address of its pointer and sets it to null, which the
        // next line checks.
        destroy_rtc_configuration(&configuration);
        EXPECT_EQ(configuration, nullptr);
        // The factory goes before the connection is returned, so every test's connection runs on
        // with its factory already destroyed.
        destroy_peer_connection_factory(&factory); // connections outlive their factory
        EXPECT_EQ(factory, nullptr);
        return connection;
    }

    // Value-initialised, so every callback is null unless a test sets it. It is a fixture member
    // rather than a local in connect, so the address handed to create_peer_connection stays valid
    // for the whole test.
    peer_connection_callbacks m_callbacks {};
};

TEST_F(RecordsTest, NullFactoryArgumentTakesTheDefaultEngine)
{
    // Without a test engine, the built-in one.
    EXPECT_EQ(std::dynamic_pointer_cast<ScriptedEngine>(defaultEngine()), nullptr);

    auto engine = std::make_shared<ScriptedEngine>();
    setDefaultEngine(engine);
    // The slot is atomic because destroy_peer_connection clears it, possibly later and from the
    // engine's thread.
    std::atomic<peer_connection*> connection { connect(nullptr) };
    ASSERT_NE(connection.load(), nullptr);
    EXPECT_EQ(engine->connectionCount(), 1);
    destroy_peer_connection(&connection);
    // waitIdle is given the connection's number on this engine, 0 for its first. The close may
    // finish after destroy returns, so the slot is only checked once the engine is idle.
    ASSERT_TRUE(engine->waitIdle(0));
    EXPECT_EQ(connection.load(), nullptr);

    setDefaultEngine(nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<ScriptedEngine>(defaultEngine()), nullptr);
}

TEST_F(RecordsTest, WordsReachTheEngineWithTheirArguments)
{
    auto engine = std::make_shared<ScriptedEngine>();
    // The refused script still records createConnection with its arguments as connection 0, but
    // create_peer_connection returns null. The accepted connection made next is therefore
    // connection 1.
    ConnectionScript refused;
    refused.refuse = true;
    engine->expectConnection(refused);
    EXPECT_EQ(connect(engine, 0, 0), nullptr);

    std::atomic<peer_connection*> slot { connect(engine) };
    peer_connection* c = slot.load();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->reserved1, nullptr);
    c->add_audio_track(c->handle, true);
    // With a null relay nothing is recorded. The single addRelayedAudioTrack entry, with no
    // arguments, comes from the next call.
    c->add_relayed_audio_track(c->handle, nullptr); // nothing to send: not passed on
    c->add_relayed_audio_track(c->handle, std::make_shared<OpusRelay>());
    c->add_camera_track(c->handle, "/dev/v4l/by-id/cam", 640, 480, 30);
    c->create_offer(c->handle, false, true);
    c->forward(c->handle, 3, 4);
    c->set_remote_description(c->handle, "answer", "v=0\r\n");

    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        { "createConnection", { "transportPerKind", "anyCandidates" } },
        { "createConnection", { "singleTransport", "hostCandidatesOnly" } },
        { "addAudioTrack", { "true" } },
        { "addRelayedAudioTrack", {} },
        { "addCameraTrack", { "/dev/v4l/by-id/cam", "640", "480", "30" } },
        { "createOffer", { "false", "true" } },
        { "forward", { "3", "4" } },
        { "setRemoteDescription", { "answer", "v=0\r\n" } },
    };
    const auto calls = engine->calls();
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].name, expected[i].first);
        EXPECT_EQ(calls[i].arguments, expected[i].second) << calls[i].name;
        // Every word reaches the engine synchronously, on the calling thread.
        EXPECT_EQ(calls[i].thread, std::this_thread::get_id());
        // Only the first createConnection belongs to the refused connection 0; all later calls are
        // on connection 1.
        EXPECT_EQ(calls[i].connection, i == 0 ? 0 : 1);
    }

    destroy_peer_connection(&slot);
    ASSERT_TRUE(engine->waitIdle(1));
    EXPECT_EQ(slot.load(), nullptr);
    EXPECT_EQ(engine->calls("close").size(), 1u);
}

// The scripted engine judges a remote description as the real one does, by its media lines against the
// offer's (one per track sent, one per kind received): what it refuses is reported as the connection's
// failure, on the engine's thread; what it takes reports nothing.
TEST_F(RecordsTest, ScriptedEngineRefusesWhatTheRealOneRefuses)
{
    // With one audio track sent and one kind received, the offer has two media lines. So an answer
    // is taken only with exactly two "m=" lines at the start of a line, whether lines end in CRLF
    // or LF.
    const std::string head = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    const std::string audio = "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\n";
    const std::string video = "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\n";
    const struct {
        const char* what;
        bool offered;
        const char* type;
        std::string sdp;
        bool refused;
    } rows[] = {
        { "an answer with the offer's two lines", true, "answer", head + audio + video, false },
        { "lines ending in LF alone", true, "answer", "v=0\nm=audio 9 x 111\nm=video 9 x 96\n", false },
        { "v=0 and a word", true, "answer", "v=0 answer", true },
        { "v=0 alone", true, "answer", "v=0\r\n", true },
        { "no media lines", true, "answer", head, true },
        { "one line of two", true, "answer", head + audio, true },
        { "three lines of two", true, "answer", head + audio + video + audio, true },
        { "\"m=\" inside a line", true, "answer", head + "a=x m=audio\r\n" + audio, true },
        { "an answer before any offer", false, "answer", head + audio + video, true },
        { "an offer with media lines", false, "offer", head + audio, false },
        { "an offer without", false, "offer", head, true },
        { "neither type", true, "pranswer", head + audio + video, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto engine = std::make_shared<ScriptedEngine>();
        // These are static because the captureless lambda below converts to a plain function
        // pointer and cannot capture. They are reset for each row.
        static std::atomic<int> failures { 0 };
        static std::atomic<int> others { 0 };
        failures = 0;
        others = 0;
        m_callbacks.state_changed = [](int state, void*) { ++(state == kStateFailed ? failures : others); };
        std::atomic<peer_connection*> slot { connect(engine) };
        peer_connection* c = slot.load();
        ASSERT_NE(c, nullptr);
        c->add_audio_track(c->handle, false); // one line sent
        if (row.offered)
            c->create_offer(c->handle, true, false); // and one received
        c->set_remote_description(c->handle, row.type, row.sdp.c_str());
        ASSERT_TRUE(engine->waitIdle(0));
        EXPECT_EQ(failures.load(), row.refused ? 1 : 0);
        EXPECT_EQ(others.load(), 0);
        // The engine keeps each remote description exactly as given, including the ones it
        // refuses.
        EXPECT_EQ(engine->remoteDescriptions(0), std::vector<std::string> { row.sdp });
        destroy_peer_connection(&slot);
        ASSERT_TRUE(engine->waitIdle(0));
        // Cleared so the fixture's callbacks no longer point at this test's counting lambda.
        m_callbacks.state_changed = nullptr;
    }
}

TEST_F(RecordsTest, WordsDoNothingOnceCloseHasStarted)
{
    auto engine = std::make_shared<ScriptedEngine>();
    ConnectionScript script;
    script.close = CloseMode::Never; // keeps the record alive
    script.localDescription = "v=0";
    engine->expectConnection(script);
    std::atomic<peer_connection*> slot { connect(engine) };
    peer_connection* c = slot.load();
    ASSERT_NE(c, nullptr);
    // The close has started but, under CloseMode::Never, the record is still alive, so c can still
    // be called. Each word below must be dropped before it reaches the engine.
    destroy_peer_connection(&slot);
    c->add_audio_track(c->handle, false);
    c->add_relayed_audio_track(c->handle, std::make_shared<OpusRelay>());
    c->create_offer(c->handle, true, true);
    c->forward(c->handle, 1, 2);
    c->set_remote_description(c->handle, "answer", "v=0");
    // The buffer is pre-filled so the empty result proves a terminator was written, while the
    // returned length after close is 0.
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(c->get_local_description(c->handle, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    const auto calls = engine->calls();
    // Only the createConnection and the close reached the engine.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.back().name, "close");
    // The close never finishes, so the slot keeps its pointer.
    EXPECT_EQ(slot.load(), c);
}

TEST_F(RecordsTest, LocalDescriptionIsCopiedLikeSnprintf)
{
    auto engine = std::make_shared<ScriptedEngine>();
    ConnectionScript script;
    script.localDescription = "v=0 abc"; // 7 bytes
    engine->expectConnection(script);
    std::atomic<peer_connection*> slot { connect(engine) };
    peer_connection* c = slot.load();
    ASSERT_NE(c, nullptr);

    const struct {
        int size;
        const char* text;
    } cases[] = { { 1, "" }, { 4, "v=0" }, { 7, "v=0 ab" }, { 8, "v=0 abc" }, { 64, "v=0 abc" } };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.size);
        char buffer[80];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(c->get_local_description(c->handle, buffer, row.size), 7);
        EXPECT_STREQ(buffer, row.text);
        EXPECT_EQ(buffer[row.size], 'x') << "nothing written past the size";
    }
    // A null buffer with size 0 is allowed and only reports the length needed.
    EXPECT_EQ(c->get_local_description(c->handle, nullptr, 0), 7);
    char untouched = 'x';
    EXPECT_EQ(c->get_local_description(c->handle, &untouched, 0), 7);
    EXPECT_EQ(untouched, 'x');
    destroy_peer_connection(&slot);
    engine->waitIdle(0);
}

TEST_F(RecordsTest, CloseClearsTheSlotAsItsLastAction)
{
    struct Row {
        const char* name;
        CloseMode mode;
        bool clearedOnReturn;
    } rows[] = { { "immediately", CloseMode::Immediately, true }, { "later", CloseMode::Later, false } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto engine = std::make_shared<ScriptedEngine>();
        ConnectionScript script;
        script.close = row.mode;
        // Under CloseMode::Later the close is expected to complete after this delay, away from the
        // caller's thread.
        script.closeDelay = std::chrono::milliseconds(50);
        engine->expectConnection(script);
        m_callbacks.state_changed
            = [](int, void* user) { static_cast<std::atomic<int>*>(user)->fetch_add(1); };
        std::atomic<int> states { 0 };
        m_callbacks.user = &states;
        std::atomic<peer_connection*> slot { connect(engine) };
        ASSERT_NE(slot.load(), nullptr);
        // Steps played before the close all run before it; none after.
        engine->play(0, { ScriptStep::pause(20), ScriptStep::state(kStateConnected) });

        std::atomic<bool> slotAtClose { false };
        std::thread::id closeThread;
        // The hook runs as the engine closes the connection. Seeing the slot still set there shows
        // the slot is cleared only after the close.
        engine->setCloseHook([&](int) {
            slotAtClose = slot.load() != nullptr;
            closeThread = std::this_thread::get_id();
        });
        destroy_peer_connection(&slot);
        destroy_peer_connection(&slot); // a second call is left alone
        // Once close has started, play refuses new steps, so kStateLost never reaches the
        // callback.
        EXPECT_FALSE(engine->play(0, { ScriptStep::state(kStateLost) }));
        // Only an immediate close has cleared the slot by the time destroy returns; a later one
        // clears it on its own thread.
        EXPECT_EQ(slot.load() == nullptr, row.clearedOnReturn);
        ASSERT_TRUE(engine->waitIdle(0));
        EXPECT_EQ(slot.load(), nullptr);
        EXPECT_TRUE(slotAtClose);
        EXPECT_EQ(closeThread == std::this_thread::get_id(), row.mode == CloseMode::Immediately);
        // The single state is the kStateConnected played before the close, and it was delivered
        // before the close finished.
        EXPECT_EQ(states, 1);
        EXPECT_EQ(engine->calls("close").size(), 1u);
    }
}

} // namespace
