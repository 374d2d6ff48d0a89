// The guard that keeps a document which crashed the last start from being restored again.
#include "app/start_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace tw::app {

namespace {

// Writes `text` to a new file in `folder` named after the date, never over an
// existing one; the path, or nothing when no file could be made.
std::optional<std::string> writeRecoveryFile(const std::string& folder, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::nullopt;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M%S", &tm);
    // The first name has no number and later ones count from 2, so a second recovery within the
    // same second ends in " (2).tw"; once 99 names are taken the function gives up.
    for (int n = 1; n < 100; ++n) {
        const std::string path = n == 1 ? fmt::format("{}/recovered {}.tw", folder, stamp)
                                        : fmt::format("{}/recovered {} ({}).tw", folder, stamp, n);
        // O_EXCL makes the check for an existing file and its creation one step, so a file already
        // there is neither opened nor truncated.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        std::size_t done = 0;
        bool ok = true;
        // One write may take only part of the text, so each call resumes at `done`. An interrupted
        // call is repeated, and a result of 0 counts as failure, which keeps the loop from
        // spinning.
        while (ok && done < text.size()) {
            const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += static_cast<std::size_t>(w);
        }
        // The calls stand left of `&& ok` so that both run even after a failed write and the
        // descriptor is released.
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        if (ok) return path;
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

StartGuard guardStart(KeyValueStore& store, const std::string& folder) {
    StartGuard guard;
    // The old note has to be read before this start sets its own below, or each start would look
    // like one that followed a crash.
    if (store.get(kStartNoteSlot)) {
        guard.lastStartDied = true;
        if (auto text = store.get(kDocumentSlot)) {
            guard.recoveryFile = writeRecoveryFile(folder, *text);
            if (!guard.recoveryFile) (void)store.set(kRecoveredSlot, *text);
            (void)store.remove(kDocumentSlot);
        }
    }
    (void)store.set(kStartNoteSlot, "1");
    return guard;
}

// Called too early, this ends the protection: a crash after it leaves no note for the next
// guardStart to find.
void startFinished(KeyValueStore& store) {
    (void)store.remove(kStartNoteSlot);
}

// Does not look at `lastStartDied`, so the caller must.
std::string recoveryMessage(const StartGuard& guard) {
    if (guard.recoveryFile)
        return fmt::format(
            "Toothwright did not finish starting last time, so it opened a new document; the "
            "document it was opening is kept in \"{}\".",
            *guard.recoveryFile);
    return "Toothwright did not finish starting last time, so it opened a new document.";
}

}  // namespace tw::app
