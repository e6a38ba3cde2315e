/*
 * Accepts TCP connections, gives each an id, its socket and its own frame cutter, and turns
 * incoming bytes into decoded payloads for OnFrame. A read cuts all available bytes first and
 * delivers the frames afterwards, rechecking between calls that the server and connection still
 * exist, because handlers may close either. A send builds a frame and is refused once the socket's
 * unwritten bytes would pass MaxPendingWrite; the connection is then marked stalled and aborted
 * later from the event loop. Disconnect, abort and close each remove the map entry first and
 * return early when it is gone, so OnClientDisconnected fires at most once per id.
 */
#include "TFrameServer.h"

#include "DebugLog.h"
#include "FrameCodec.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <string>

namespace kmx {
namespace {

constexpr qint64 kReadChunk = 64 * 1024;

} // namespace

// One read buffer of kReadChunk bytes is reused by every read of every connection.
TFrameServer::TFrameServer(QObject* parent) : QObject(parent), server_(new QTcpServer(this)), readBuffer_(kReadChunk)
{
    connect(server_, &QTcpServer::newConnection, this, &TFrameServer::OnNewConnection);
}

// Signals are unhooked before abort so the socket's disconnected signal cannot re-enter
// OnDisconnected while the map is being walked.
TFrameServer::~TFrameServer()
{
    for (auto& [id, connection] : connections_) {
        connection.socket->disconnect(this);
        connection.socket->abort();
        delete connection.socket;
    }
    connections_.clear();
}

bool TFrameServer::Listen(const QString& address, quint16 port, QString* errorText)
{
    QHostAddress host;
    // setAddress parses only a literal IP address, so a host name is refused here.
    if (!host.setAddress(address)) {
        if (errorText) {
            *errorText = QStringLiteral("not an IP address: ") + address;
        }
        return false;
    }
    if (!server_->listen(host, port)) {
        if (errorText) {
            *errorText = server_->errorString();
        }
        return false;
    }
    return true;
}

quint16 TFrameServer::Port() const
{
    return server_->serverPort();
}

bool TFrameServer::IsListening() const
{
    return server_->isListening();
}

void TFrameServer::Close()
{
    server_->close();
    // Connections() returns a copy of the ids, since CloseConnection erases entries from
    // connections_ during this loop.
    for (ConnectionId id : Connections()) {
        CloseConnection(id);
    }
}

std::vector<TFrameServer::ConnectionId> TFrameServer::Connections() const
{
    std::vector<ConnectionId> ids;
    for (const auto& entry : connections_) {
        ids.push_back(entry.first);
    }
    return ids;
}

QHostAddress TFrameServer::PeerAddress(ConnectionId connection) const
{
    auto it = connections_.find(connection);
    return it == connections_.end() ? QHostAddress() : it->second.socket->peerAddress();
}

void TFrameServer::OnNewConnection()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        const ConnectionId id = nextId_++;
        socket->setParent(this);
        connections_[id] = Connection{socket, std::make_unique<TFrameCutter>(MaxFrameSize)};
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { OnReadyRead(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { OnDisconnected(id); });
        if (OnClientConnected) {
            OnClientConnected(id);
        }
        // The peer may have sent a frame together with its connect.
        if (IsOpen(id) && socket->bytesAvailable() > 0) {
            // IsOpen is rechecked because OnClientConnected may already have closed the
            // connection.
            OnReadyRead(id);
        }
    }
}

void TFrameServer::OnReadyRead(ConnectionId id)
{
    auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    // Cut everything that has arrived first, then hand the frames out; a handler may close the
    // connection (or this server) while they are being handed out.
    std::vector<std::string> frames;
    QTcpSocket* socket = it->second.socket;
    TFrameCutter& cutter = *it->second.cutter;
    // Comparing the counter before and after gives one log line for all frames dropped for size
    // during this read.
    const size_t dropsBefore = cutter.OversizeDrops();
    auto onFrame = [&](const char* data, size_t size) {
        std::string payload;
        std::string error;
        if (!DecodeFrameBody(data, size, Compress, payload, &error)) {
            WriteLog("TFrameServer: frame of " + std::to_string(size) + " bytes dropped, " + error);
            return;
        }
        frames.push_back(std::move(payload));
    };
    for (;;) {
        // Reads until read() returns 0 or -1, so a single readyRead drains everything the socket
        // has buffered.
        const qint64 n = socket->read(readBuffer_.data(), kReadChunk);
        if (n <= 0) {
            break;
        }
        cutter.Feed(readBuffer_.data(), static_cast<size_t>(n), onFrame);
    }
    if (cutter.OversizeDrops() != dropsBefore) {
        WriteLog("TFrameServer: frame above " + std::to_string(MaxFrameSize) + " bytes dropped");
    }
    // The QPointer goes null if a handler deletes the server, and IsOpen fails once a handler
    // closes this connection; either way the remaining frames are discarded.
    QPointer<TFrameServer> self(this);
    for (const std::string& frame : frames) {
        if (!self || !IsOpen(id)) {
            return;
        }
        if (OnFrame) {
            OnFrame(id, frame.data(), frame.size());
        }
    }
}

void TFrameServer::OnDisconnected(ConnectionId id)
{
    auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    // Frames that arrived just before the close still count.
    OnReadyRead(id);
    // Looked up again because a handler called from OnReadyRead may have closed the connection and
    // erased the entry.
    it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    QTcpSocket* socket = it->second.socket;
    connections_.erase(it);
    socket->disconnect(this);
    // deleteLater rather than delete, as this runs inside the socket's own disconnected signal.
    socket->deleteLater();
    if (OnClientDisconnected) {
        OnClientDisconnected(id);
    }
}

bool TFrameServer::SendFrame(ConnectionId connection, const char* data, size_t size)
{
    std::string frame;
    // Fails for an unknown or already removed id, or when compression fails.
    if (!IsOpen(connection) || !BuildFrame(data, size, Compress, frame)) {
        return false;
    }
    return SendRaw(connection, QByteArray(frame.data(), static_cast<qsizetype>(frame.size())));
}

bool TFrameServer::SendRaw(ConnectionId connection, const QByteArray& bytes)
{
    auto it = connections_.find(connection);
    // A stalled connection refuses every send until the queued abort removes its entry.
    if (it == connections_.end() || it->second.stalled) {
        return false;
    }
    QTcpSocket* socket = it->second.socket;
    // For example, with a limit of 1000 bytes, 900 still queued plus a 200-byte frame gives 1100,
    // so the frame is refused and the connection is cut off.
    if (static_cast<size_t>(socket->bytesToWrite()) + static_cast<size_t>(bytes.size()) > MaxPendingWrite) {
        it->second.stalled = true;
        WriteLog("TFrameServer: connection " + std::to_string(connection) + " does not read, " +
                 std::to_string(socket->bytesToWrite()) + " bytes waiting; cut off");
        // Not from inside the caller's send: it may be walking its own list of connections.
        QMetaObject::invokeMethod(
            this, [this, connection] { AbortConnection(connection); }, Qt::QueuedConnection);
        return false;
    }
    // A partial write is reported as failure.
    return socket->write(bytes) == bytes.size();
}

QTcpSocket* TFrameServer::TakeSocket(ConnectionId connection)
{
    auto it = connections_.find(connection);
    if (it == connections_.end()) {
        return nullptr;
    }
    QTcpSocket* socket = it->second.socket;
    connections_.erase(it);
    // After this the server no longer hears the socket's signals, and the caller owns the socket.
    socket->disconnect(this);
    return socket;
}

void TFrameServer::AbortConnection(ConnectionId connection)
{
    QTcpSocket* socket = TakeSocket(connection);
    if (!socket) {
        return;
    }
    // abort drops unwritten bytes at once, unlike CloseConnection.
    socket->abort();
    socket->deleteLater();
    if (OnClientDisconnected) {
        OnClientDisconnected(connection);
    }
}

void TFrameServer::CloseConnection(ConnectionId connection)
{
    QTcpSocket* socket = TakeSocket(connection);
    if (!socket) {
        return;
    }
    // Pending writes go out first; the socket is freed once the close is through.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    // When the socket is already unconnected after the call, it is scheduled for deletion here, so
    // it is freed even if no disconnected signal follows.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    }
    // Reported at once, before the peer has actually finished closing.
    if (OnClientDisconnected) {
        OnClientDisconnected(connection);
    }
}

} // namespace kmx
