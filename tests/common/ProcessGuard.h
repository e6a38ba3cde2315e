#pragma once

// Test helpers for real servers on loopback: a free port, a wait until a port accepts, and a guard
// that owns a started server process and stops it by its PID (SIGTERM, then SIGKILL). Header-only;
// needs Qt Core and Network.

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>

namespace kmx::test {

// A TCP port on 127.0.0.1 that was free a moment ago (the kernel picks it).
inline quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return probe.serverPort();
}

// Polls until something accepts TCP connections on 127.0.0.1:port, at most timeoutMs.
inline bool WaitForPort(quint16 port, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200)) {
            socket.abort();
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

// Stops a started program by its PID: SIGTERM, up to 5 s for it to end, then SIGKILL.
inline void StopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(5000)) {
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        process.waitForFinished(2000);
    }
}

// Starts a program and stops it by PID when the guard goes out of scope. Output goes to the
// test's own stderr so a failing server explains itself in the test log.
class ProcessGuard
{
public:
    ProcessGuard() = default;
    ProcessGuard(const ProcessGuard&) = delete;
    ProcessGuard& operator=(const ProcessGuard&) = delete;
    ~ProcessGuard() { Stop(); }

    bool Start(const QString& program, const QStringList& arguments, QString* errorText = nullptr)
    {
        Stop();
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start();
        if (!process_.waitForStarted(5000)) {
            if (errorText) {
                *errorText = program + QStringLiteral(": ") + process_.errorString();
            }
            return false;
        }
        return true;
    }

    qint64 Pid() const { return process_.processId(); }
    bool Running() const { return process_.state() == QProcess::Running; }

    void Stop() { StopProcess(process_); }

private:
    QProcess process_;
};

} // namespace kmx::test
