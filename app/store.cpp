// The per-user key-value store: read whole, rewritten whole through a temporary file.
#include "app/store.h"

#include <filesystem>
#include <system_error>

#include "app/file_io.h"
#include "app/user_dirs.h"
#include "model/json_text.h"

namespace tw::app {

// `path_` is built from `folder_`, which works because `folder_` is declared first and so
// initialised first. Each early return leaves the map empty.
KeyValueStore::KeyValueStore(std::string folder)
    : folder_(std::move(folder)), path_(folder_ + "/" + std::string(kStoreFileName)) {
    auto text = readFile(path_);
    if (!text) return;
    auto json = model::parseJson(*text);
    if (!json || !json->is_object()) return;
    // Values that are not strings are passed over; since write() puts out only the map, the next
    // write drops them from the file.
    for (auto it = json->begin(); it != json->end(); ++it)
        if (it->is_string()) values_.emplace(it.key(), it->get<std::string>());
}

std::optional<KeyValueStore> KeyValueStore::forUser() {
    auto folder = userConfigFolder();
    if (!folder) return std::nullopt;
    return KeyValueStore(*folder);
}

std::optional<std::string> KeyValueStore::get(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<Error> KeyValueStore::set(std::string_view key, std::string value) {
    values_.insert_or_assign(std::string(key), std::move(value));
    return write();
}

std::optional<Error> KeyValueStore::remove(std::string_view key) {
    auto it = values_.find(key);
    // An absent key returns without touching the disk, so removing twice costs no second rewrite.
    if (it == values_.end()) return std::nullopt;
    values_.erase(it);
    return write();
}

// Writes the whole map, so a value whose own write failed still reaches the file with the next
// write that succeeds.
std::optional<Error> KeyValueStore::write() const {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) return Error{"cannot create " + folder_ + ": " + ec.message() + "."};
    model::Json j = model::Json::object();
    for (const auto& [k, v] : values_) j[k] = v;
    return writeFileAtomic(path_, model::writeJson(j, model::JsonLayout::Compact));
}

}  // namespace tw::app
