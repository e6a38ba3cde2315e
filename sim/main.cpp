// kmxsim: the practice dealer server (see TSimServer).

#include "TSimOptions.h"
#include "TSimServer.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

// Exit code 2 means a bad command line, with the usage text on stderr; 1 means the server could
// not start; otherwise the event loop's result is returned. --help is seen only after a successful
// parse, so "--help --bogus" still fails.
int main(int argc, char* argv[])
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    kmx::TSimOptions options;
    std::string error;
    if (!options.Parse(arguments, &error)) {
        std::fprintf(stderr, "kmxsim: %s\n%s", error.c_str(), kmx::TSimOptions::Usage());
        return 2;
    }
    if (options.help) {
        std::fputs(kmx::TSimOptions::Usage(), stdout);
        return 0;
    }
    // A client that vanishes while we write must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    // Created before the server, whose timers and socket notifier need an application object.
    QCoreApplication app(argc, argv);
    kmx::TSimServer server(options);
    QString startError;
    if (!server.Start(&startError)) {
        std::fprintf(stderr, "kmxsim: %s\n", startError.toLocal8Bit().constData());
        return 1;
    }
    server.OnQuit = [] { QCoreApplication::quit(); };
    if (options.control) {
        server.EnableControl();
    }
    // Reports the ports read back from the listeners rather than the options.
    std::printf("listening trade=%u tick=%u history=%u\n", unsigned(server.TradePort()), unsigned(server.TickPort()),
                unsigned(server.HistoryPort()));
    std::fflush(stdout);
    return app.exec();
}
