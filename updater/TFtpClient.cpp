#include "TFtpClient.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace kmx {

namespace {

// Always returns false, so callers can write "return setError(...)". A null errorText is allowed.
bool setError(std::string* errorText, const std::string& text)
{
    if (errorText) {
        *errorText = text;
    }
    return false;
}

// Host names and IPv4 addresses only: anything else could change what the address means.
bool isPlainHost(const std::string& host)
{
    if (host.empty()) {
        return false;
    }
    // Only letters, digits, '.', '-' and '_' are allowed, so "host:21" fails on ':' and "a/b"
    // fails on '/'.
    for (unsigned char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::string percentEncode(const std::string& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unreserved characters and '/' are kept, so path separators survive. Every other byte becomes
    // %XX in upper-case hex; a space gives %20.
    for (unsigned char c : path) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Server reply lines are accepted and dropped. Returning the full size keeps libcurl from
// aborting.
size_t discardHeader(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

// Where the bytes of a transfer go: memory with a cap, or an open file.
struct TFtpClient::Sink
{
    // A non-null memory selects memory mode; otherwise bytes go to fd.
    std::string* memory = nullptr;
    size_t maxBytes = 0;
    int fd = -1;
    // tooLarge and writeErrno record why Write returned 0, so Perform can pick the message.
    bool tooLarge = false;
    int writeErrno = 0;
    // Set by Perform so Progress can reach the callbacks.
    TFtpClient* owner = nullptr;

    // Returning fewer bytes than offered makes libcurl abort the transfer.
    static size_t Write(char* data, size_t size, size_t count, void* user)
    {
        auto* sink = static_cast<Sink*>(user);
        size_t bytes = size * count;
        if (!sink) {
            return bytes; // a size query writes nothing worth keeping
        }
        if (sink->memory) {
            // Checked before appending, so content never exceeds maxBytes. With maxBytes 1000 and
            // 900 held, a 200-byte chunk fails the transfer.
            if (sink->memory->size() + bytes > sink->maxBytes) {
                sink->tooLarge = true;
                return 0;
            }
            sink->memory->append(data, bytes);
            return bytes;
        }
        size_t left = bytes;
        // Loops over short writes and retries on EINTR.
        while (left > 0) {
            ssize_t n = ::write(sink->fd, data, left);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                sink->writeErrno = errno;
                return 0;
            }
            data += n;
            left -= static_cast<size_t>(n);
        }
        return bytes;
    }

    // Only the bytes-downloaded-so-far count is used. Returning 0 lets the transfer continue.
    static int Progress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t)
    {
        auto* sink = static_cast<Sink*>(user);
        if (sink && sink->owner->OnWork) {
            sink->owner->OnWork(static_cast<int64_t>(now));
        }
        return 0;
    }
};

TFtpClient::TFtpClient()
{
    static std::once_flag globalInit;
    // curl_global_init must run once per process before handles are used; the once_flag guarantees
    // this across threads.
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // May be null; Perform checks this before every request.
    curl_ = curl_easy_init();
}

TFtpClient::~TFtpClient()
{
    if (curl_) {
        curl_easy_cleanup(static_cast<CURL*>(curl_));
    }
}

std::string TFtpClient::UrlOf(const std::string& remotePath) const
{
    std::string url = "ftp://" + Host + ":" + std::to_string(Port) + "/";
    // A leading "/" in the URL's path would only separate it from the host; "%2F" keeps it, so
    // "/dir/file" is asked for from the server's root as the dealer wrote it.
    if (!remotePath.empty() && remotePath.front() == '/') {
        url += "%2F" + percentEncode(remotePath.substr(1));
    } else {
        url += percentEncode(remotePath);
    }
    return url;
}

bool TFtpClient::Perform(const std::string& url,
                         bool noBody,
                         Sink* sink,
                         int64_t expectedSize,
                         std::string* errorText,
                         int* curlCode)
{
    auto* curl = static_cast<CURL*>(curl_);
    if (!curl) {
        return setError(errorText, "FTP client could not be created");
    }
    // Host and Port are public fields, so they are checked on every request.
    if (!isPlainHost(Host) || Port <= 0 || Port > 65535) {
        return setError(errorText, "invalid update server \"" + Host + ":" + std::to_string(Port) + "\"");
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Restricts this handle to FTP, so the URL cannot switch protocols.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, UserName.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, Password.c_str());
    curl_easy_setopt(curl, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L); // passive mode with PASV, as on IPv4
    // Sends the whole path in one command instead of changing directory step by step.
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(StallTimeoutSeconds));
    // Less than 1 byte per second for StallTimeoutSeconds aborts the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(StallTimeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOBODY, noBody ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &discardHeader);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Sink::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
    // Progress is reported only when a sink exists.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, sink ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Sink::Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, sink);

    bool transfer = sink != nullptr;
    if (transfer) {
        sink->owner = this;
        if (OnWorkBegin) {
            OnWorkBegin(expectedSize);
        }
    }
    CURLcode code = curl_easy_perform(curl);
    if (curlCode) {
        *curlCode = code;
    }
    // The error buffer lives on this stack frame, so libcurl must not keep pointing at it after
    // return.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (transfer && OnWorkEnd) {
        // OnWorkEnd runs after success and failure alike.
        OnWorkEnd();
    }
    if (code == CURLE_OK) {
        return true;
    }
    std::string text = url + ": ";
    // The message prefers the size cap, then the local write error, then libcurl's own text.
    if (sink && sink->tooLarge) {
        text += "file larger than " + std::to_string(sink->maxBytes) + " bytes";
    } else if (sink && sink->writeErrno != 0) {
        text += std::string("cannot write: ") + std::strerror(sink->writeErrno);
    } else {
        text += errorBuffer[0] != 0 ? errorBuffer : curl_easy_strerror(code);
    }
    return setError(errorText, text);
}

bool TFtpClient::Connect(std::string* errorText)
{
    // The empty path with no body logs in without transferring a file.
    return Perform(UrlOf(""), true, nullptr, 0, errorText);
}

bool TFtpClient::Size(const std::string& remotePath, int64_t& size, std::string* errorText)
{
    // Set first, so every failure and a missing file leave size at -1.
    size = -1;
    int code = CURLE_OK;
    std::string text;
    if (!Perform(UrlOf(remotePath), true, nullptr, 0, &text, &code)) {
        // The server's "no such file" answer to SIZE: the file is simply not there.
        return code == CURLE_REMOTE_FILE_NOT_FOUND || setError(errorText, text);
    }
    curl_off_t length = -1;
    curl_easy_getinfo(static_cast<CURL*>(curl_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl reports -1 when the server gave no length, and that is passed on unchanged.
    size = length < 0 ? -1 : static_cast<int64_t>(length);
    return true;
}

bool TFtpClient::DownloadToMemory(const std::string& remotePath,
                                  int64_t expectedSize,
                                  size_t maxBytes,
                                  std::string& content,
                                  std::string* errorText)
{
    content.clear();
    // Refuses early when the reported size exceeds the cap. An expectedSize of 0 or less skips
    // this check, leaving the Sink cap to enforce the limit.
    if (expectedSize > 0 && static_cast<uint64_t>(expectedSize) > maxBytes) {
        return setError(errorText, UrlOf(remotePath) + ": file larger than " + std::to_string(maxBytes) + " bytes");
    }
    Sink sink;
    sink.memory = &content;
    sink.maxBytes = maxBytes;
    return Perform(UrlOf(remotePath), false, &sink, expectedSize, errorText);
}

bool TFtpClient::DownloadToFile(const std::string& remotePath,
                                int64_t expectedSize,
                                const std::string& localFile,
                                std::string* errorText)
{
    // A fresh file every time: whatever lay at that name before (even a link) is never written through.
    ::unlink(localFile.c_str());
    // O_EXCL with O_NOFOLLOW fails if anything reappeared at the name after the unlink. The file
    // is readable by its owner only.
    int fd = ::open(localFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return setError(errorText, "cannot create \"" + localFile + "\": " + std::strerror(errno));
    }
    Sink sink;
    sink.fd = fd;
    bool ok = Perform(UrlOf(remotePath), false, &sink, expectedSize, errorText);
    // fsync runs only after a successful transfer.
    if (ok && ::fsync(fd) != 0) {
        ok = setError(errorText, "cannot flush \"" + localFile + "\": " + std::strerror(errno));
    }
    // close always runs, but its failure is reported only when nothing failed before it.
    if (::close(fd) != 0 && ok) {
        ok = setError(errorText, "cannot close \"" + localFile + "\": " + std::strerror(errno));
    }
    return ok;
}

} // namespace kmx
