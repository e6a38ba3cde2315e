#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kmx {

// The updater's FTP client over libcurl: IPv4, passive mode, binary transfers, one control
// connection kept open between requests. Server paths are used as they stand ("/dir/file" from the
// root, "dir/file" from the login folder). Transfers block the caller; the progress events are the
// caller's chance to keep its window painting. The password is never written to the debug log.
class TFtpClient
{
public:
    TFtpClient();
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    std::string Host;
    int Port = 21;
    std::string UserName;
    std::string Password;
    int ConnectTimeoutMs = 15000;
    // A transfer that moves no byte for this long is given up (a dead server or a cut line).
    int StallTimeoutSeconds = 30;

    // A transfer starts (maximum = the size the server reported), moves on (bytes so far), ends.
    std::function<void(int64_t maximum)> OnWorkBegin;
    std::function<void(int64_t position)> OnWork;
    std::function<void()> OnWorkEnd;

    // Connects and logs in. False with a text when the server cannot be reached or refuses the login.
    bool Connect(std::string* errorText = nullptr);

    // The size of a server file; -1 when the server has no such file. False with a text when the
    // question itself fails (connection lost, login refused).
    bool Size(const std::string& remotePath, int64_t& size, std::string* errorText = nullptr);

    // Downloads a server file into memory; a file larger than maxBytes is refused.
    bool DownloadToMemory(const std::string& remotePath,
                          int64_t expectedSize,
                          size_t maxBytes,
                          std::string& content,
                          std::string* errorText = nullptr);

    // Downloads a server file into localFile (replaced by a new file, flushed to disk before the
    // result). On failure the partial file stays for the caller to remove.
    bool DownloadToFile(const std::string& remotePath,
                        int64_t expectedSize,
                        const std::string& localFile,
                        std::string* errorText = nullptr);

    // The address a server path is requested under (for logs and tests): the password is not in it.
    std::string UrlOf(const std::string& remotePath) const;

private:
    struct Sink;
    bool Perform(const std::string& url,
                 bool noBody,
                 Sink* sink,
                 int64_t expectedSize,
                 std::string* errorText,
                 int* curlCode = nullptr);

    void* curl_ = nullptr;
};

} // namespace kmx
