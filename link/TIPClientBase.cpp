/*
 * Runs one framed TCP client link on a Qt socket. Connect picks a direct, HTTP-tunnel, SOCKS5 or
 * hand-built SOCKS4 route, then spins a local event loop until the link is up, an error is
 * reported or kConnectTimeoutMs passes. Incoming bytes go through the frame cutter and
 * DecodeFrameBody into the pending_ queue, which a queued call drains into DoClientRevData.
 * DropSocket bumps generation_ and silences the socket, so late lookups and signals from an
 * abandoned attempt do nothing. The keep-alive timer runs only while AutoReconnect and active_
 * both hold, and either writes the keep-alive frame or reconnects.
 */
#include "TIPClientBase.h"

#include "DebugLog.h"
#include "FrameCodec.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QPointer>
#include <QSignalBlocker>
#include <QTcpSocket>
#include <QTimer>

#include <exception>

namespace kmx {
namespace {

// ReadFrames reads in pieces of at most this size into readBuffer_, looping until the socket has
// nothing left.
constexpr size_t kReadChunk = 64 * 1024;

// SOCKS4 (04 01 port ip userid 00; the answer is 8 bytes, 5A in the second means granted).
constexpr char kSocks4Version = 0x04;
constexpr char kSocks4Connect = 0x01;
constexpr int kSocks4ReplySize = 8;
constexpr unsigned char kSocks4Granted = 0x5A;

// Socket errors are reported with the WinSock-style codes the dealer's support staff know from the
// terminal's logs.
int SocketErrorCode(QAbstractSocket::SocketError error)
{
    // Unlisted errors become 10000 plus the Qt enum value, so each still gets its own code;
    // OperationError maps to kErrNotConnected, which LogSocketError leaves out of the log.
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionRefusedError:
        return 10061;
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::ProxyConnectionClosedError:
        return 10054;
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::ProxyNotFoundError:
        return 11001;
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return 10013;
    case QAbstractSocket::SocketResourceError:
        return 10055;
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return 10060;
    case QAbstractSocket::NetworkError:
        return 10050;
    case QAbstractSocket::AddressInUseError:
        return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045;
    case QAbstractSocket::ProxyProtocolError:
        return 10043;
    case QAbstractSocket::OperationError:
        return TIPClientBase::kErrNotConnected;
    default:
        return 10000 + static_cast<int>(error);
    }
}

// Turns the status byte of a refused SOCKS4 reply into the reason text of the log line; an unknown
// code is printed as two hex digits, e.g. 7 gives "unexpected answer 0x07".
QString Socks4Reason(unsigned char code)
{
    switch (code) {
    case 0x5B:
        return QStringLiteral("request rejected or failed");
    case 0x5C:
        return QStringLiteral("the proxy cannot reach the client's identd");
    case 0x5D:
        return QStringLiteral("the client's identd reports a different user id");
    default:
        return QStringLiteral("unexpected answer 0x%1").arg(code, 2, 16, QLatin1Char('0'));
    }
}

} // namespace

// readBuffer_ is sized once here and reused for every read; the errorOccurred lambda passes the
// error as an int because OnSocketError takes one.
TIPClientBase::TIPClientBase(QObject* parent)
    : QObject(parent), socket_(new QTcpSocket(this)), keepAliveTimer_(new QTimer(this)), readBuffer_(kReadChunk)
{
    keepAliveTimer_->setInterval(kKeepAliveIntervalMs);
    connect(socket_, &QTcpSocket::connected, this, &TIPClientBase::OnSocketConnected);
    connect(socket_, &QTcpSocket::disconnected, this, &TIPClientBase::OnSocketDisconnected);
    connect(socket_, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { OnSocketError(static_cast<int>(error)); });
    connect(socket_, &QTcpSocket::readyRead, this, &TIPClientBase::OnSocketReadyRead);
    connect(keepAliveTimer_, &QTimer::timeout, this, &TIPClientBase::OnKeepAlive);
}

// The timer is stopped so it cannot reconnect, a waiting Connect is woken (its QPointer then sees
// the object gone), the lookup is aborted so its callback never runs on a dead object, and signals
// are cut before abort so abort cannot reach the handlers.
TIPClientBase::~TIPClientBase()
{
    keepAliveTimer_->stop();
    QuitWait();
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
    }
    socket_->disconnect(this);
    socket_->abort();
}

void TIPClientBase::SetKeepAliveInterval(int ms)
{
    keepAliveTimer_->setInterval(ms);
}

bool TIPClientBase::GetConnected() const
{
    // linkUp_ is set only once the SOCKS4 reply grants the connection, so a socket connected to
    // the proxy alone does not count as connected.
    return linkUp_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void TIPClientBase::SetActive(bool value)
{
    if (value) {
        if (!GetConnected()) {
            Connect();
        }
    } else {
        // A disconnect also ends a link that is down and waiting to be reconnected.
        Disconnect();
    }
}

void TIPClientBase::QuitWait()
{
    if (waitLoop_) {
        waitLoop_->quit();
    }
}

void TIPClientBase::DropSocket()
{
    // Bumping generation_ makes the callback of any earlier host lookup return at once.
    ++generation_;
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    socks4State_ = Socks4State::Off;
    linkUp_ = false;
    // Without the blocker abort would raise disconnected or errorOccurred and report a failure for
    // the attempt being thrown away.
    const QSignalBlocker quiet(socket_);
    socket_->abort();
}

void TIPClientBase::Connect()
{
    // The wait below runs the event loop, so a timer or handler may call SetActive(true) again;
    // that call returns at once instead of starting a second attempt.
    if (connecting_) {
        return;
    }
    connecting_ = true;
    connectedSignal_ = false;
    errorFlag_ = false;
    errorLogged_ = false;
    // Clearing the cutter keeps a partial frame from the previous session from joining the first
    // frame of the new one.
    cutter_.Clear();
    DropSocket();

    // A port from a settings file that does not fit 16 bits would otherwise wrap to another port.
    const bool proxied = FirewallType == fwTunnel || FirewallType == fwSOCKS4 || FirewallType == fwSOCKS5;
    // Example: RemotePort 70000 is rejected here rather than cast to 16 bits, which would give
    // 4464. The proxy port is checked only when a proxy is used.
    const bool remoteOk = RemotePort >= 1 && RemotePort <= 65535;
    const bool proxyOk = !proxied || (FirewallPort >= 1 && FirewallPort <= 65535);
    if (!remoteOk || !proxyOk) {
        // The text names the remote port when that one is bad, otherwise the proxy port.
        ReportError(10049, QStringLiteral("Invalid port ") + QString::number(remoteOk ? FirewallPort : RemotePort));
        connecting_ = false;
        return;
    }
    const auto port = static_cast<quint16>(RemotePort);
    switch (FirewallType) {
    case fwTunnel:
        socket_->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, FirewallHost, static_cast<quint16>(FirewallPort),
                                        FirewallUser, FirewallPassword));
        socket_->connectToHost(RemoteHost, port);
        break;
    case fwSOCKS5:
        socket_->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, FirewallHost, static_cast<quint16>(FirewallPort),
                                        FirewallUser, FirewallPassword));
        socket_->connectToHost(RemoteHost, port);
        break;
    case fwSOCKS4:
        // SOCKS4 uses no Qt proxy: the socket connects to the proxy itself and the request is
        // written by hand, possibly only after an asynchronous lookup, so connectToHost is called
        // later from StartSocks4Request.
        socket_->setProxy(QNetworkProxy::NoProxy);
        StartSocks4Request();
        break;
    default:
        socket_->setProxy(QNetworkProxy::NoProxy);
        socket_->connectToHost(RemoteHost, port);
        break;
    }

    // Wait for the connection while the event loop runs, so timers, other links and even further
    // requests keep working; a 10 ms tick bounds the wait even when no socket event comes.
    QPointer<TIPClientBase> self(this);
    QElapsedTimer started;
    started.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, &loop, [&] {
        // self is tested first because the client may be destroyed while the loop runs.
        if (!self || connectedSignal_ || GetConnected() || errorFlag_ || started.elapsed() > kConnectTimeoutMs) {
            loop.quit();
        }
    });
    QEventLoop* outerLoop = waitLoop_;
    waitLoop_ = &loop;
    // When LinkUp or ReportError already ran during the calls above, the loop is skipped.
    if (!connectedSignal_ && !errorFlag_) {
        tick.start();
        loop.exec();
    }
    // The client was destroyed during the wait; no member may be touched.
    if (!self) {
        return;
    }
    waitLoop_ = outerLoop;
    connecting_ = false;

    if (GetConnected()) {
        active_ = true;
        if (OnConnected) {
            OnConnected(*this, RemoteHost, RemotePort);
        }
        // self and active_ are tested again because OnConnected may destroy the client or call
        // SetActive(false).
        if (self && AutoReconnect && active_) {
            keepAliveTimer_->start();
        }
    } else {
        // Give up on a connect or proxy handshake still in progress, so a late success cannot
        // surprise a caller that was told the link is down.
        DropSocket();
    }
}

void TIPClientBase::Disconnect()
{
    keepAliveTimer_->stop();
    // active_ is cleared first so neither the keep-alive timer nor a finishing Connect brings the
    // link back; during a connect the attempt is dropped and the wait woken, so Connect sees no
    // link and returns.
    active_ = false;
    if (connecting_) {
        DropSocket();
        QuitWait();
        return;
    }
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        // Graceful, so frames already handed to the socket still go out.
        socket_->disconnectFromHost();
    }
}

void TIPClientBase::LinkUp()
{
    linkUp_ = true;
    connectedSignal_ = true;
    // Clearing errorLogged_ lets the first error of this session reach the log.
    errorLogged_ = false;
    QuitWait();
    if (OnConnected) {
        OnConnected(*this, RemoteHost, RemotePort);
    }
}

void TIPClientBase::LogSocketError(int code, const QString& description)
{
    if (code == kErrNotConnected) {
        return;
    }
    WriteLog("!!Error: " + std::to_string(code) + description.toStdString());
}

void TIPClientBase::ReportError(int code, const QString& description)
{
    // errorFlag_ is what ends the connect wait in Connect's tick.
    errorFlag_ = true;
    // One line per connect attempt or session: a refusing proxy is reported once, with its reason.
    if (!errorLogged_) {
        errorLogged_ = true;
        LogSocketError(code, description);
    }
    QuitWait();
}

void TIPClientBase::OnSocketConnected()
{
    // With SOCKS4 the TCP connect reaches only the proxy; the request prepared by
    // StartSocks4Request goes out and the link waits for the 8-byte reply before LinkUp.
    if (socks4State_ == Socks4State::Connecting) {
        socks4State_ = Socks4State::AwaitingReply;
        socks4Reply_.clear();
        socket_->write(socks4Target_);
        return;
    }
    LinkUp();
}

void TIPClientBase::OnSocketDisconnected()
{
    // A close during the handshake counts as a failed connect; ReportError wakes Connect.
    if (socks4State_ != Socks4State::Off) {
        socks4State_ = Socks4State::Off;
        ReportError(10054, QStringLiteral("SOCKS4 proxy closed the connection during the handshake"));
    }
    // A link that never came up has no owner to tell.
    if (!linkUp_) {
        return;
    }
    // Frames that arrived before the close are handed out before the owner hears of it.
    ReadFrames();
    linkUp_ = false;
    // A frame handler or OnDisconnected may destroy the client, hence the guard before raising
    // OnDisconnected.
    QPointer<TIPClientBase> self(this);
    DeliverPending();
    if (self && OnDisconnected) {
        OnDisconnected(*this, RemoteHost, RemotePort);
    }
}

void TIPClientBase::OnSocketError(int qtError)
{
    const auto error = static_cast<QAbstractSocket::SocketError>(qtError);
    // While the link is still coming up, the same error is reported as a failure instead.
    if (error == QAbstractSocket::RemoteHostClosedError && linkUp_) {
        // An ordinary close by the peer: the disconnected notification follows.
        return;
    }
    ReportError(SocketErrorCode(error), socket_->errorString());
}

void TIPClientBase::StartSocks4Request()
{
    // The request is version, command, port high byte first, the IPv4 address high byte first, the
    // user id and a NUL; e.g. port 8080 becomes the bytes 1F 90.
    auto start = [this](const QHostAddress& target) {
        const quint32 ip = target.toIPv4Address();
        const auto port = static_cast<quint16>(RemotePort);
        socks4Target_.clear();
        socks4Target_.append(kSocks4Version);
        socks4Target_.append(kSocks4Connect);
        socks4Target_.append(static_cast<char>(port >> 8));
        socks4Target_.append(static_cast<char>(port & 0xFF));
        for (int shift = 24; shift >= 0; shift -= 8) {
            socks4Target_.append(static_cast<char>((ip >> shift) & 0xFF));
        }
        socks4Target_.append(FirewallUser.toUtf8());
        socks4Target_.append('\0');
        socks4State_ = Socks4State::Connecting;
        socket_->connectToHost(FirewallHost, static_cast<quint16>(FirewallPort));
    };

    QHostAddress literal;
    // Only an IPv4 literal skips the lookup; any other text goes through QHostInfo.
    if (literal.setAddress(RemoteHost) && literal.protocol() == QAbstractSocket::IPv4Protocol) {
        start(literal);
        return;
    }
    // SOCKS4 carries an IPv4 address only, so the name is resolved here first.
    socks4State_ = Socks4State::Resolving;
    // A Disconnect or new Connect changes generation_ through DropSocket, so a result arriving
    // afterwards is ignored.
    const unsigned generation = generation_;
    lookupId_ = QHostInfo::lookupHost(RemoteHost, this, [this, generation, start](const QHostInfo& info) {
        if (generation != generation_) {
            return;
        }
        lookupId_ = -1;
        // The first IPv4 address in the result is used; when none exists the attempt fails with
        // 11001.
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                start(address);
                return;
            }
        }
        socks4State_ = Socks4State::Off;
        ReportError(11001, QStringLiteral("Host not found: ") + RemoteHost);
    });
}

bool TIPClientBase::ReadSocks4Reply()
{
    // Reads only the bytes still missing, so framed data arriving right behind the reply stays in
    // the socket for ReadFrames; e.g. with 5 bytes held, at most 3 are read.
    socks4Reply_.append(socket_->read(kSocks4ReplySize - socks4Reply_.size()));
    if (socks4Reply_.size() < kSocks4ReplySize) {
        return false;
    }
    socks4State_ = Socks4State::Off;
    const auto status = static_cast<unsigned char>(socks4Reply_[1]);
    if (status == kSocks4Granted) {
        LinkUp();
        return true;
    }
    // The status byte doubles as the error code; the quiet abort keeps a second disconnect or
    // error report from following.
    ReportError(status, QStringLiteral("SOCKS4 proxy refused the connection: ") + Socks4Reason(status));
    const QSignalBlocker quiet(socket_);
    socket_->abort();
    return false;
}

void TIPClientBase::OnSocketReadyRead()
{
    // ReadSocks4Reply returns true only on a grant; execution then falls through so frames sent
    // together with the reply are read at once.
    if (socks4State_ == Socks4State::AwaitingReply && !ReadSocks4Reply()) {
        return;
    }
    if (!linkUp_) {
        return;
    }
    ReadFrames();
    ScheduleDelivery();
}

void TIPClientBase::ReadFrames()
{
    // Comparing the counter logs one line per read pass however many frames were too large.
    const size_t dropsBefore = cutter_.OversizeDrops();
    auto onFrame = [this](const char* data, size_t size) {
        std::string payload;
        std::string error;
        // A frame that fails to decode is dropped alone; the frames around it are still queued.
        if (!DecodeFrameBody(data, size, Compress, payload, &error)) {
            WriteLog("TIPClientBase: frame of " + std::to_string(size) + " bytes dropped, " + error);
            return;
        }
        pending_.push_back(std::move(payload));
    };
    for (;;) {
        // Ends when read returns 0, nothing more buffered, or -1 on an error.
        const qint64 n = socket_->read(readBuffer_.data(), static_cast<qint64>(readBuffer_.size()));
        if (n <= 0) {
            break;
        }
        cutter_.Feed(readBuffer_.data(), static_cast<size_t>(n), onFrame);
    }
    if (cutter_.OversizeDrops() != dropsBefore) {
        WriteLog("TIPClientBase: frame above " + std::to_string(kMaxFrameSize) + " bytes dropped");
    }
}

void TIPClientBase::ScheduleDelivery()
{
    // deliveryScheduled_ keeps at most one queued call; frames arriving before it runs join the
    // same queue.
    if (deliveryScheduled_ || pending_.empty()) {
        return;
    }
    // Delivered from the event loop, not from inside the socket's read notification: Qt does not
    // repeat that notification while it runs, and a handler that waits for a reply needs it.
    deliveryScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            deliveryScheduled_ = false;
            DeliverPending();
        },
        Qt::QueuedConnection);
}

void TIPClientBase::DeliverPending()
{
    QPointer<TIPClientBase> self(this);
    while (!pending_.empty()) {
        // Each frame is taken off the queue before its handler runs, and an exception is logged
        // without stopping the frames behind it; a handler that destroyed the client ends the
        // loop.
        std::string frame = std::move(pending_.front());
        pending_.pop_front();
        try {
            DoClientRevData(frame.data(), frame.size());
        } catch (const std::exception& e) {
            WriteLog(std::string("TIPClientBase.DoClientRevData Failed ") + e.what());
        } catch (...) {
            WriteLog("TIPClientBase.DoClientRevData Failed");
        }
        if (!self) {
            return;
        }
    }
}

void TIPClientBase::DoClientRevData(const char* data, size_t size)
{
    if (OnClientRecvData) {
        OnClientRecvData(*this, RemoteHost, RemotePort, data, size);
    }
}

bool TIPClientBase::SendRawBytes(const char* data, size_t size)
{
    // A short write counts as failure, as does a link that is not up.
    if (!GetConnected() || socket_->write(data, static_cast<qint64>(size)) != static_cast<qint64>(size)) {
        WriteLog("Send Data failed");
        return false;
    }
    return true;
}

bool TIPClientBase::SendFrame(const char* data, size_t size)
{
    std::string frame;
    std::string error;
    if (!BuildFrame(data, size, Compress, frame, &error)) {
        WriteLog("Send Data failed");
        return false;
    }
    return SendRawBytes(frame.data(), frame.size());
}

void TIPClientBase::OnKeepAlive()
{
    // The timer is stopped while this runs because Connect can wait up to kConnectTimeoutMs, and
    // it is started again only if the link is still wanted and the client still exists.
    keepAliveTimer_->stop();
    QPointer<TIPClientBase> self(this);
    if (AutoReconnect && active_) {
        if (!GetConnected()) {
            Connect();
        } else {
            // A frame with the body CR, never compressed; a failure shows up as a disconnect.
            socket_->write(kKeepAliveFrame.data(), static_cast<qint64>(kKeepAliveFrame.size()));
        }
    }
    if (self && AutoReconnect && active_) {
        keepAliveTimer_->start();
    }
}

} // namespace kmx
