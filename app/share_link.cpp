// Copying the design's share address and opening a pasted share code or link.
#include "app/share_link.h"

#include <memory>

#include "app/share_code.h"

namespace tw::app {

// Opens a pasted share link in the host, and sends the address of the host's current design to the
// clipboard through the shell.
ImportOutcome importShareLink(DocumentHost& host, std::string_view pasted) {
    auto doc = readShareLink(pasted);
    if (!doc) return ImportOutcome::Nothing;
    if (!*doc) return ImportOutcome::Refused;
    // Has to come before the replacement, while the host still holds the document whose view
    // settings are kept.
    model::copyViewSettings(**doc, host.document());
    host.replaceDocument(std::move(**doc), {.resetHistory = false, .fit = true});
    return ImportOutcome::Opened;
}

void copyShareLink(DocumentHost& host, Shell& shell,
                   std::function<void(std::string text, std::string address)> show) {
    // Shared with the callback, since the reply may arrive after this function has returned.
    auto address = std::make_shared<const std::string>(shareAddress(host.document()));
    shell.call(cmd::kCopyText, {{"text", *address}}, [address, show](ShellResult reply) {
        if (show) show(shareDialogText(reply.ok(), address->size()), *address);
    });
}

}  // namespace tw::app
