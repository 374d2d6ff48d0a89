// Bounded reads and atomic writes of the user's files, through symbolic links to their target.
#include "app/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace tw::app {

namespace {

std::string reason(int err) {
    return std::strerror(err);
}

Error cannotWrite(const std::string& path, int err) {
    return Error{"cannot write " + path + ": " + reason(err) + "."};
}

bool writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The process's umask, read without changing it where the system says it.
mode_t currentUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The file a path names once symbolic links are followed, so a save through a
// link replaces its target; a dangling link names the file it would make.
std::string followLinks(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n <= 0) return p;
        target.resize(static_cast<std::size_t>(n));
        if (target.front() != '/') {
            const auto slash = p.rfind('/');
            if (slash != std::string::npos) target = p.substr(0, slash + 1) + target;
        }
        p = target;
    }
    return p;
}

// Temporary names are short, so a target name of up to 255 bytes still fits
// beside them, and carry the writer's process id, so one left by a killed
// writer can be told from one still being written.
constexpr std::string_view kTempPrefix = ".tw-tmp-";

std::string tempName(const std::string& dir) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char tail[24];
    std::snprintf(tail, sizeof tail, "%ld-%08llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(random() & 0xffffffffu));
    return dir + std::string(kTempPrefix) + tail;
}

// Removes temporary files a killed writer left in `dir` (only where the file
// system cannot make unnamed ones).
void removeOrphans(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name.substr(0, kTempPrefix.size()) != kTempPrefix) continue;
        const long pid = std::strtol(name.data() + kTempPrefix.size(), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

bool unnamedTempAllowed() {
    // Tests switch the unnamed file off to exercise the named one.
    return std::getenv("TOOTHWRIGHT_NO_TMPFILE") == nullptr;
}

// Writes `bytes` to a new file in `dir` with `mode` and returns its name, or
// the error. An unnamed file (O_TMPFILE) gets its name only once complete, so
// a writer killed meanwhile leaves nothing behind.
Result<std::string> writeTemp(const std::string& dir, std::string_view bytes, mode_t mode) {
    if (unnamedTempAllowed()) {
        const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            int err = 0;
            if (!writeAll(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) err = errno;
            const std::string proc = "/proc/self/fd/" + std::to_string(fd);
            for (int attempt = 0; !err && attempt < 16; ++attempt) {
                const std::string name = tempName(dir);
                if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
                    0) {
                    ::close(fd);
                    return name;
                }
                if (errno != EEXIST) err = errno;
            }
            ::close(fd);
            // Without /proc the unnamed file cannot be named: fall back below.
            if (err != ENOENT) return Error{reason(err ? err : EEXIST)};
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return Error{reason(errno)};
        }
    }
    removeOrphans(dir);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = tempName(dir);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Error{reason(errno)};
        }
        if (!writeAll(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(name.c_str());
            return Error{reason(err)};
        }
        if (::close(fd) != 0) {
            const int err = errno;
            ::unlink(name.c_str());
            return Error{reason(err)};
        }
        return name;
    }
    return Error{reason(EEXIST)};
}

}  // namespace

Result<std::string> readFile(const std::string& path, std::size_t maxBytes) {
    // Without blocking: a FIFO in a document's place must not hang the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Error{"cannot read " + path + ": " + reason(errno) + "."};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool dir = S_ISDIR(st.st_mode);
        ::close(fd);
        return Error{"cannot read " + path +
                     (dir ? ": it is a folder." : ": it is not a regular file.")};
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string out;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return Error{"cannot read " + path + ": " + reason(err) + "."};
        }
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            return Error{"cannot read " + path + ": it is larger than " +
                         std::to_string(maxBytes >> 20) + " MiB."};
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::optional<Error> writeFileAtomic(const std::string& path, std::string_view bytes) {
    if (path.empty()) return Error{"no file name was given to write to."};
    if (path == "-") {
        if (!writeAll(STDOUT_FILENO, bytes))
            return Error{"cannot write to standard output: " + reason(errno) + "."};
        return std::nullopt;
    }
    if (path.back() == '/') return Error{"cannot write " + path + ": it is a folder."};
    struct stat old {};
    bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return Error{"cannot write " + path + ": it is a folder."};
    if (exists && (S_ISCHR(old.st_mode) || S_ISFIFO(old.st_mode) || S_ISSOCK(old.st_mode))) {
        // A device or a pipe is written to as it is: -o /dev/stdout works.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return cannotWrite(path, errno);
        const bool ok = writeAll(fd, bytes);
        const int err = errno;
        ::close(fd);
        if (!ok) return cannotWrite(path, err);
        return std::nullopt;
    }
    if (exists && !S_ISREG(old.st_mode))
        return Error{"cannot write " + path + ": it is not a regular file."};
    const std::string target = followLinks(path);
    exists = ::stat(target.c_str(), &old) == 0;

    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
    // A replaced file keeps its permissions; a new one gets what the umask allows.
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    auto temp = writeTemp(dir, bytes, mode);
    if (!temp) return Error{"cannot write " + path + ": " + temp.error() + "."};

    if (exists && old.st_nlink > 1) {
        // A file with other hard links keeps them: with the new content safe in
        // the temporary file, it is rewritten in place. Should that fail part
        // way, the complete temporary file replaces it after all.
        const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        bool ok = fd >= 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
        if (fd >= 0) ok = ::close(fd) == 0 && ok;
        if (ok) {
            ::unlink(temp->c_str());
            return std::nullopt;
        }
    }
    if (::rename(temp->c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp->c_str());
        return cannotWrite(path, err);
    }
    return std::nullopt;
}

}  // namespace tw::app
