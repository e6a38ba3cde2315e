/*
 * Replaces a file through a temporary sibling that is written fully, flushed with fsync and
 * renamed over the target, and reads a whole file back as bytes. Each failure after the temporary
 * file exists removes that file and restores errno before the fail helper adds the strerror text
 * to the message.
 */
#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace kmx {

bool WriteFileAtomically(const std::string& fileName, std::string_view content, std::string* errorText)
{
    auto fail = [&](const std::string& what) {
        if (errorText) {
            *errorText = what + " \"" + fileName + "\": " + std::strerror(errno);
        }
        return false;
    };
    if (fileName.empty()) {
        errno = EINVAL;
        return fail("cannot write");
    }
    // The process id keeps writers in different processes off one temporary file, e.g. "a.cfg" is
    // written through "a.cfg.tmp1234".
    std::string temp = fileName + ".tmp" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fail("cannot create");
    }
    const char* p = content.data();
    size_t left = content.size();
    // write may take fewer bytes than asked, so the loop advances by what was written, and EINTR
    // simply retries.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // close and unlink can overwrite errno, so it is saved and restored for the message.
            int saved = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            errno = saved;
            return fail("cannot write");
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return fail("cannot flush");
    }
    if (std::rename(temp.c_str(), fileName.c_str()) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return fail("cannot replace");
    }
    return true;
}

bool ReadWholeFile(const std::string& fileName, std::string& content)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        return false;
    }
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace kmx
