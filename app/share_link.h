// The two share actions of the user interface: copying the current design's
// share address to the clipboard, and opening a pasted share code or link as
// one undoable replacement of the current design.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/document_files.h"
#include "app/shell.h"

namespace tw::app {

/// What became of a pasted share link.
enum class ImportOutcome {
    Nothing,  // only white space was pasted
    Opened,   // the design is current now
    Refused,  // not a share link: the dialog shows kShareLinkError
};

/// Opens a pasted link: the current view settings are kept, the design
/// replaces the current one as one undo step, and the open file stays the same.
ImportOutcome importShareLink(DocumentHost& host, std::string_view pasted);

/// Builds the share address of the current design and puts it on the
/// clipboard; `show` receives the share dialog's sentence and the address.
void copyShareLink(DocumentHost& host, Shell& shell,
                   std::function<void(std::string text, std::string address)> show);

}  // namespace tw::app
