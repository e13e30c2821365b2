// tavicast-e2e-agent: the meeting client with a control socket, for process-level tests. It runs the
// client's own start-up with folders and a single-instance key of its own, so that several agents (a host
// and its viewers) run side by side without touching the user's settings.
//
//   tavicast-e2e-agent --data <folder> --control <socket path> [--instance <name>]
//                      [--account <account> --password <password>]
//                      [--video-size <width>x<height> --video-fps <fps>]
//                      [--whiteboard <test instance>] [--end-bound <ms>] [--hold-end <fifo>]
// With an account the client signs the member in by itself, as with a saved automatic sign-in. The video
// options are stored as the settings dialog stores them, before any meeting starts. With a whiteboard
// instance the client announces itself to the whiteboard as the program does, under that test instance's
// name (the instance also enters the single-instance key). The end bound replaces the program's own bound
// on its end after the window's close steps. With a FIFO, the end is held once the loop ended (the place
// given up) until a byte comes through it.
#include "agent.h"

#include "app/tavimeetmain.h"
#include "app/zovmeetingapplication.h"

#include <bridge/bridge_init.h>

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Options {
    std::string data;
    std::string control;
    std::string instance = "agent";
    std::string account;
    std::string password;
    std::string videoSize;
    std::string videoFps;
    std::string whiteboard;
    int endBoundMs = 0;
    std::string holdEnd;
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* name = argv[i];
        const char* value = argv[i + 1];
        if (!std::strcmp(name, "--data"))
            options.data = value;
        else if (!std::strcmp(name, "--control"))
            options.control = value;
        else if (!std::strcmp(name, "--instance"))
            options.instance = value;
        else if (!std::strcmp(name, "--account"))
            options.account = value;
        else if (!std::strcmp(name, "--password"))
            options.password = value;
        else if (!std::strcmp(name, "--video-size"))
            options.videoSize = value;
        else if (!std::strcmp(name, "--video-fps"))
            options.videoFps = value;
        else if (!std::strcmp(name, "--whiteboard"))
            options.whiteboard = value;
        else if (!std::strcmp(name, "--end-bound") && std::atoi(value) > 0)
            options.endBoundMs = std::atoi(value);
        else if (!std::strcmp(name, "--hold-end"))
            options.holdEnd = value;
        else
            return false;
    }
    return !options.data.empty() && !options.control.empty();
}

// Every folder the client might write to lies under the agent's own.
bool useOwnFolders(const std::string& base)
{
    const QString root = QString::fromStdString(base);
    for (const char* sub : { "home", "data", "config", "tmp", "cfg" }) {
        if (!QDir().mkpath(root + '/' + QLatin1String(sub)))
            return false;
    }
    setenv("HOME", (base + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("TMPDIR", (base + "/tmp").c_str(), 1);
    return true;
}

// The moments a test measures the program's end by, in the monotonic clock's nanoseconds, one a line in
// <data>/ending: "ended" once the window's close steps are done and the loop has ended for good, "exited"
// once the program's own exit steps are done; what follows is the C library's exit and, in a sanitizer
// build, the leak scan.
int endingFile = -1;

void noteMoment(const char* what)
{
    if (endingFile < 0)
        return;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s %lld\n", what,
        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    if (length > 0 && ::write(endingFile, line, size_t(length)) < 0)
        std::perror("tavicast-e2e-agent: ending");
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s --data <folder> --control <socket path> [--instance <name>]\n", argv[0]);
        return 2;
    }
    if (!useOwnFolders(options.data)) {
        std::fprintf(stderr, "tavicast-e2e-agent: cannot make the folders under %s\n", options.data.c_str());
        return 2;
    }
    static const std::string configDir = options.data + "/cfg";
    bg::SetConfigLogDir(configDir.c_str());
    // The single-instance key includes the organisation domain: one key per agent.
    QCoreApplication::setOrganizationDomain(QStringLiteral("e2e-agent.") + QString::fromStdString(options.instance));

    std::unique_ptr<Agent> agent;
    TavimeetHooks hooks;
    hooks.announceToWhiteboard = !options.whiteboard.empty();
    if (hooks.announceToWhiteboard)
        setenv("TAVICAST_TEST_INSTANCE", options.whiteboard.c_str(), 1);
    hooks.endBoundMs = options.endBoundMs;
    hooks.applicationReady = [&](ZovMeetingApplication& app) {
        agent = std::make_unique<Agent>(app);
        if (!options.account.empty())
            presetSignIn(QString::fromStdString(options.account), QString::fromStdString(options.password));
        if ((!options.videoSize.empty() || !options.videoFps.empty())
            && !presetVideo(QString::fromStdString(options.videoSize), QString::fromStdString(options.videoFps))) {
            std::fprintf(stderr, "tavicast-e2e-agent: invalid --video-size or --video-fps\n");
            QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(2); }, Qt::QueuedConnection);
            return;
        }
        QString error;
        if (!agent->listen(QString::fromStdString(options.control), &error)) {
            std::fprintf(stderr, "tavicast-e2e-agent: %s\n", qPrintable(error));
            QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(2); }, Qt::QueuedConnection);
            return;
        }
        std::printf("tavicast-e2e-agent: listening at %s\n", options.control.c_str());
        std::fflush(stdout);
    };
    endingFile = ::open((options.data + "/ending").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Registered before the program's own, so that it runs after them.
    std::atexit([] { noteMoment("exited"); });
    hooks.applicationEnding = [&](ZovMeetingApplication&) {
        noteMoment("ended");
        agent.reset();
        if (options.holdEnd.empty())
            return;
        // Opening a FIFO for reading waits for its writer.
        const int hold = ::open(options.holdEnd.c_str(), O_RDONLY | O_CLOEXEC);
        char byte = 0;
        if (hold < 0 || ::read(hold, &byte, 1) != 1)
            std::perror("tavicast-e2e-agent: hold-end");
        if (hold >= 0)
            ::close(hold);
    };
    return runTavimeet(argc > 0 ? 1 : 0, argv, hooks);
}
