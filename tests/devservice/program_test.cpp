#include <korvex/zovnet.h>

#include <json/reader.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Starts the service program with `arguments` and reads the base URL it prints first; empty (with a test
// failure) when it printed none.
std::string startService(QProcess& program, const QStringList& arguments)
{
    program.start(DEVSERVICE_PROGRAM, arguments);
    if (!program.waitForStarted(30000)) {
        ADD_FAILURE() << "the service program did not start";
        return {};
    }
    QByteArray output;
    while (!output.contains('\n') && program.waitForReadyRead(30000))
        output += program.readAllStandardOutput();
    const QByteArray prefix = "base URL: ";
    if (!output.startsWith(prefix)) {
        ADD_FAILURE() << "no base URL in: " << output.toStdString();
        return {};
    }
    return output.mid(prefix.size(), output.indexOf('\n') - prefix.size()).toStdString();
}

} // namespace

TEST(DevServiceProgram, HelpDescribesTheOptions)
{
    QProcess program;
    program.start(DEVSERVICE_PROGRAM, { "--help" });
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
    const QString help = QString::fromUtf8(program.readAllStandardOutput());
    for (const char* option : { "--http", "--port", "--ca-file", "TAVICAST_CA_FILE" }) {
        SCOPED_TRACE(option);
        EXPECT_TRUE(help.contains(option));
    }
}

// The program prints where it listens, answers there, shows its state, and ends cleanly on SIGTERM.
TEST(DevServiceProgram, ServesUntilTerminated)
{
    QProcess program;
    const std::string base = startService(program, { "--http" });
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base.rfind("http://127.0.0.1:", 0), 0u);

    const Zov_Client::ZovResponse response = Zov_Client::ZovNet(base).post("/no/such/path", "{}");
    EXPECT_EQ(response.status, 404);

    // Its state page, with the request above in the record.
    const Zov_Client::ZovResponse state = Zov_Client::ZovNet(base).get("/service/state");
    ASSERT_EQ(state.status, 200) << state.body;
    Json::Value page;
    ASSERT_TRUE(Json::Reader().parse(state.body, page)) << state.body;
    for (const char* section : { "meetings", "chat_rooms", "streams", "requests" })
        EXPECT_TRUE(page["result"][section].isArray()) << section << ": " << state.body;
    ASSERT_EQ(page["result"]["requests"].size(), 1u) << state.body;
    EXPECT_EQ(page["result"]["requests"][0]["path"], "/no/such/path");

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// Tests that look for the client's credentials in its logs learn them from the file the program writes, as
// the state page masks them.
TEST(DevServiceProgram, WritesTheCredentialsRequestsCarried)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("credentials.txt");
    QProcess program;
    const std::string base = startService(program, { "--http", "--credentials-file", file });
    ASSERT_FALSE(base.empty());

    Zov_Client::ZovNet net(base);
    net.appendHeader("Authorization", "Bearer session-1");
    net.post("/chat/room/create?token=query%2D2&name=x", R"({"password": "p"})");

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().split('\n'), QList<QByteArray>({ "session-1", "query-2", "" }));
}
