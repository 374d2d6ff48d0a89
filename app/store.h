// The per-user key-value store of the user interface: the autosave slot, the
// view flags of the last window, and the info-box and manual toggles. It is one
// small JSON object of texts in a file, rewritten whole through a temporary
// file and a rename, so a crash leaves either the old store or the new one. A
// store that cannot be read or is not such an object counts as empty: it only
// ever holds conveniences, never the user's only copy of anything.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/result.h"

namespace tw::app {

/// The slots the user interface keeps.
inline constexpr std::string_view kDocumentSlot = "tw3.document";
inline constexpr std::string_view kViewClassSlot = "tw3.viewclass";
inline constexpr std::string_view kInfoSlot = "tw3.info";
inline constexpr std::string_view kHelpSlot = "tw3.help";

/// File name of the store inside its folder.
inline constexpr std::string_view kStoreFileName = "store.json";

class KeyValueStore {
  public:
    /// A store in `folder` (created on the first write), read once now.
    explicit KeyValueStore(std::string folder);
    /// A store in our folder of the user's configuration directory; nothing
    /// when there is no such directory.
    static std::optional<KeyValueStore> forUser();

    /// The text under `key`, if any.
    std::optional<std::string> get(std::string_view key) const;
    /// Sets `key` and rewrites the file; the error says why the file was not written
    /// (the value is kept in memory all the same).
    std::optional<Error> set(std::string_view key, std::string value);
    /// Removes `key` and rewrites the file.
    std::optional<Error> remove(std::string_view key);

    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }

  private:
    std::optional<Error> write() const;

    std::string folder_;
    std::string path_;
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace tw::app
