#pragma once

#include "TFrameCutter.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QEventLoop;
class QTcpSocket;
class QTimer;

namespace kmx {

// Values of FirewallType, in the order of the proxy combo box "None", "HTTP", "SOCKS4", "SOCKS5".
enum TFirewallType
{
    fwNone = 0,
    fwTunnel = 1,
    fwSOCKS4 = 2,
    fwSOCKS5 = 3,
};

// A TCP client connection to one of the dealer's servers that carries frames ended by "SendOK",
// optionally zlib-compressed, directly or through an HTTP-tunnel, SOCKS4 or SOCKS5 proxy. It
// connects with a bounded wait that keeps the event loop running, hands every complete incoming
// frame to DoClientRevData, and with AutoReconnect keeps the link alive and reconnects it. Frames
// are delivered from the event loop, never from inside the call that received them, so a handler
// may itself wait for further frames. A client that must be freed from inside one of its own
// events is freed with deleteLater().
class TIPClientBase : public QObject
{
    Q_OBJECT

public:
    // How long SetActive(true) waits for the connection, including the proxy's handshake.
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kKeepAliveIntervalMs = 5000;
    // The socket error code for "socket not connected"; it is not worth a log line.
    static constexpr int kErrNotConnected = 10057;

    explicit TIPClientBase(QObject* parent = nullptr);
    ~TIPClientBase() override;

    // Connection settings, copied into the socket at each connect.
    QString RemoteHost;
    int RemotePort = 0;
    int FirewallType = fwNone;
    QString FirewallHost;
    int FirewallPort = 0;
    QString FirewallUser;
    QString FirewallPassword;
    // Outgoing payloads are compressed and incoming frames decompressed; both ends must agree.
    bool Compress = false;
    // The keep-alive timer runs while the link is active and reconnects a dropped connection.
    bool AutoReconnect = false;

    std::function<void(TIPClientBase& sender, const QString& remoteHost, int remotePort)> OnConnected;
    std::function<void(TIPClientBase& sender, const QString& remoteHost, int remotePort)> OnDisconnected;
    // One whole frame, terminator removed and decompressed.
    std::function<void(TIPClientBase& sender, const QString& remoteHost, int remotePort, const char* data, size_t size)>
        OnClientRecvData;

    // true: connects unless already connected, waiting at most kConnectTimeoutMs while the event
    // loop runs; afterwards GetConnected tells the outcome. A call made while a connect of this
    // link is already waiting returns at once. false: disconnects (also cancelling a connect in
    // progress) and ends Active, so the keep-alive timer no longer reconnects.
    void SetActive(bool value);
    bool GetConnected() const;
    // True from a successful connect until a requested disconnect, also while the peer is gone.
    bool Active() const { return active_; }

    // Builds one frame (compressed when Compress is on) and writes it. A failure is logged as
    // "Send Data failed" and returned as false; nothing is retried.
    bool SendFrame(const char* data, size_t size);
    bool SendFrame(const QByteArray& payload) { return SendFrame(payload.constData(), size_t(payload.size())); }
    // Writes bytes as they are, for owners that build their own frames.
    bool SendRawBytes(const char* data, size_t size);

    // Shortens the keep-alive period; tests use it to see reconnects without waiting five seconds.
    void SetKeepAliveInterval(int ms);

    // Writes "!!Error: <code><description>" to the debug log unless the code is kErrNotConnected.
    static void LogSocketError(int code, const QString& description);

protected:
    // Called once per complete incoming frame; raises OnClientRecvData.
    virtual void DoClientRevData(const char* data, size_t size);

private:
    void Connect();
    void Disconnect();
    void DropSocket();
    void LinkUp();
    void ReportError(int code, const QString& description);
    void OnSocketConnected();
    void OnSocketDisconnected();
    void OnSocketError(int qtError);
    void OnSocketReadyRead();
    void StartSocks4Request();
    bool ReadSocks4Reply();
    void ReadFrames();
    void ScheduleDelivery();
    void DeliverPending();
    void OnKeepAlive();
    void QuitWait();

    QTcpSocket* socket_;
    QTimer* keepAliveTimer_;
    TFrameCutter cutter_;
    std::deque<std::string> pending_;
    std::vector<char> readBuffer_;
    QEventLoop* waitLoop_ = nullptr;
    bool active_ = false;
    bool errorFlag_ = false;
    bool connectedSignal_ = false;
    bool linkUp_ = false;
    bool connecting_ = false;
    bool errorLogged_ = false;
    bool deliveryScheduled_ = false;
    // SOCKS4: the handshake runs on the raw socket before framing starts.
    enum class Socks4State
    {
        Off,
        Resolving,
        Connecting,
        AwaitingReply,
    };
    Socks4State socks4State_ = Socks4State::Off;
    QByteArray socks4Target_;
    QByteArray socks4Reply_;
    int lookupId_ = -1;
    unsigned generation_ = 0;
};

} // namespace kmx
