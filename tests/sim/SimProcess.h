#pragma once

// Test helper: a real kmxsim process on loopback with free ports and the operator's control input;
// stopped by its PID. Header-only; needs Qt Core.

#include "ProcessGuard.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <string>

namespace kmx::test {

class SimProcess
{
public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() { Stop(); }

    quint16 tradePort = 0;
    quint16 tickPort = 0;
    quint16 historyPort = 0;

    // Starts the server with free ports and --control plus `extra`, and reads its listening line.
    bool Start(const QStringList& extra = {}, QString* errorText = nullptr)
    {
        Stop();
        QStringList arguments = {
            QStringLiteral("--trade-port"),   QStringLiteral("0"), QStringLiteral("--tick-port"), QStringLiteral("0"),
            QStringLiteral("--history-port"), QStringLiteral("0"), QStringLiteral("--control")};
        arguments += extra;
        process_.setProgram(QStringLiteral(KMX_SIM_PROGRAM));
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(5000)) {
            return Fail(errorText, process_.errorString());
        }
        const QString line = ReadLine(10000);
        static const QRegularExpression pattern(QStringLiteral("^listening trade=(\\d+) tick=(\\d+) history=(\\d+)$"));
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch()) {
            return Fail(errorText, QStringLiteral("unexpected first line: ") + line);
        }
        tradePort = quint16(match.captured(1).toUInt());
        tickPort = quint16(match.captured(2).toUInt());
        historyPort = quint16(match.captured(3).toUInt());
        return true;
    }

    // Sends one operator command and returns its answer line ("ok" or "error: ...").
    std::string Control(const std::string& command)
    {
        process_.write((command + "\n").c_str());
        process_.waitForBytesWritten(2000);
        return ReadLine(10000).toStdString();
    }

    bool Running() const { return process_.state() == QProcess::Running; }
    // Waits for the program to end by itself; its exit code, or -1.
    int WaitForExit(int timeoutMs = 5000)
    {
        if (!process_.waitForFinished(timeoutMs)) {
            return -1;
        }
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    void Stop() { StopProcess(process_); }

private:
    QString ReadLine(int timeoutMs)
    {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(timeoutMs)) {
                return {};
            }
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    static bool Fail(QString* errorText, const QString& text)
    {
        if (errorText) {
            *errorText = text;
        }
        return false;
    }

    QProcess process_;
};

} // namespace kmx::test
