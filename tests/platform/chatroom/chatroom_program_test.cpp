// tavicast-devservice serves the chat rooms over HTTPS and wss, and prints none of their secrets.
#include "chatroom_harness.h"

#include "support/no_system_authorities.h"

#include <QProcess>

#include <csignal>

using namespace chattest;

// Runs the service program as a child process and learns its base URL and CA file from its first
// two output lines. It then takes one room through create, join, connect, text and dispose, stops
// the program, and searches everything it printed for the password and tokens.
TEST(ChatRoomProgram, ServesRoomsOverHttpsAndWss)
{
    // A freshly started service under the sanitizers may take long to answer on a busy machine; its
    // authority is the only one that counts.
    GenerousTimeouts timeouts;
    testsupport::NoSystemAuthorities onlyTheService;
    QProcess program;
    program.start(DEVSERVICE_PROGRAM, QStringList());
    ASSERT_TRUE(program.waitForStarted(testsupport::kSafetyBoundMs));
    QByteArray output;
    // The loop ends at two newlines or when a read wait times out, so the output may hold more
    // than two lines.
    while (output.count('\n') < 2 && program.waitForReadyRead(testsupport::kSafetyBoundMs))
        output += program.readAllStandardOutput();
    const QList<QByteArray> lines = output.split('\n');
    ASSERT_GE(lines.size(), 2);
    ASSERT_TRUE(lines[0].startsWith("base URL: https://127.0.0.1:")) << output.toStdString();
    ASSERT_TRUE(lines[1].startsWith("CA file: ")) << output.toStdString();
    const std::string base = lines[0].mid(10).toStdString();
    ScopedEnv trust("TAVICAST_CA_FILE", lines[1].mid(9).toStdString());
    cr::setEndpointProvider([&] { return cr::Endpoints { base, "wss" + base.substr(5) + "/chat" }; });

    const std::string password = "program-room-pw";
    std::vector<std::string> secrets { password };
    Member host;
    Member guest;
    std::string error;
    const std::string roomId = host.room->createRoom({ "ZovMeeting", "Teacher", password, 4 }, error);
    ASSERT_FALSE(roomId.empty()) << error;
    for (Member* m : { &host, &guest }) {
        ASSERT_TRUE(m->room->joinRoom(roomId, 0, password, m->joined, error)) << error;
        // Each member's token joins the secrets checked against the program's output at the end.
        secrets.push_back(m->joined.token);
        ASSERT_TRUE(m->room->wsConnect(
            roomId, m->joined.token, m == &host ? "主持人" : "guest", m->joined.memberId, "", true));
        ASSERT_TRUE(waitFor([&] { return m->callback.count("peers") == 1; }));
    }
    ASSERT_TRUE(guest.room->sendText("over wss"));
    ASSERT_TRUE(waitFor([&] { return host.callback.count("text") == 1; }));
    ASSERT_TRUE(host.room->disposeRoom(roomId, password, host.joined.token, error)) << error;
    ASSERT_TRUE(waitFor([&] { return guest.callback.count("disconnected") == 1; }));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // SIGTERM can be caught by the program, unlike the SIGKILL sent by QProcess::kill.
    ASSERT_TRUE(program.waitForFinished(testsupport::kSafetyBoundMs));
    output += program.readAllStandardOutput() + program.readAllStandardError();
    // A logged path shows that the output really was captured, so the secret checks below cannot
    // pass on empty output.
    EXPECT_NE(output.indexOf("/chat/room/join"), -1) << "the program logs each request's path";
    for (const std::string& secret : secrets)
        EXPECT_EQ(output.indexOf(secret.c_str()), -1) << output.toStdString();
    // The provider captured the local `base` by reference, so it must be cleared before this scope
    // ends.
    cr::setEndpointProvider(nullptr);
}
