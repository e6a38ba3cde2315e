#pragma once

#include "TFrameCutter.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace kmx {

// The server side of the framed link: listens on an address and port, and per accepted connection
// cuts frames at "SendOK" and (with Compress) decompresses them exactly as the client does. The
// practice server and the tests speak to clients through it. Connections are named by ids that are
// never reused while the server lives.
class TFrameServer : public QObject
{
    Q_OBJECT

public:
    using ConnectionId = int;

    explicit TFrameServer(QObject* parent = nullptr);
    ~TFrameServer() override;

    // Starts listening; port 0 takes any free port (see Port). False plus a text when the address
    // cannot be bound.
    bool Listen(const QString& address, quint16 port, QString* errorText = nullptr);
    quint16 Port() const;
    bool IsListening() const;
    // Stops listening and drops every connection (OnClientDisconnected is raised for each).
    void Close();

    // Frames are compressed and decompressed like the client's with Compress on. A frame that
    // cannot be decompressed is dropped with a log line.
    bool Compress = false;
    // Largest incoming frame a connection may send; a larger one is dropped (set before Listen).
    size_t MaxFrameSize = kMaxFrameSize;
    // Bytes that may wait unsent for one connection. A peer that stops reading beyond this is cut
    // off (from the event loop, with OnClientDisconnected), so it cannot grow the server without
    // bound; sends to it fail from the moment it went over.
    size_t MaxPendingWrite = 16u * 1024u * 1024u;

    std::function<void(ConnectionId connection)> OnClientConnected;
    std::function<void(ConnectionId connection)> OnClientDisconnected;
    // One whole frame, terminator removed and decompressed; the bytes are valid during the call.
    // A client's keep-alive arrives as a frame whose body is kKeepAliveBody (a single CR).
    std::function<void(ConnectionId connection, const char* data, size_t size)> OnFrame;

    // Builds one frame from the payload and writes it; false when the connection is unknown or the
    // write fails.
    bool SendFrame(ConnectionId connection, const char* data, size_t size);
    bool SendFrame(ConnectionId connection, const QByteArray& payload)
    {
        return SendFrame(connection, payload.constData(), size_t(payload.size()));
    }
    // Writes bytes as they are (partial frames, hand-made frames).
    bool SendRaw(ConnectionId connection, const QByteArray& bytes);
    // Closes one connection at once; OnClientDisconnected follows.
    void CloseConnection(ConnectionId connection);

    std::vector<ConnectionId> Connections() const;
    bool IsOpen(ConnectionId connection) const { return connections_.count(connection) != 0; }
    QHostAddress PeerAddress(ConnectionId connection) const;

private:
    struct Connection
    {
        QTcpSocket* socket = nullptr;
        std::unique_ptr<TFrameCutter> cutter;
        bool stalled = false;
    };

    void OnNewConnection();
    void OnReadyRead(ConnectionId connection);
    void OnDisconnected(ConnectionId connection);
    void AbortConnection(ConnectionId connection);
    // Removes the connection from the list and detaches its socket from this server; the socket,
    // or null when there is no such connection.
    QTcpSocket* TakeSocket(ConnectionId connection);

    QTcpServer* server_;
    std::map<ConnectionId, Connection> connections_;
    ConnectionId nextId_ = 1;
    // Reused for every read; nothing reads into it while frames are being handed out.
    std::vector<char> readBuffer_;
};

} // namespace kmx
