// The layout's keyed geometry cache: the one piece of engine state that lives
// between layout runs. Tooth outlines take by far the longest to build, and an
// edit usually changes one object's inputs, so each expensive result is kept
// under a text key made of a kind word and its inputs. A result fetched again
// under the same key is the very same shared object, which is how everything
// downstream tells "this outline did not change" without comparing outlines.
// After each run the cache keeps exactly the entries that run used. A record
// that has a `serial` field gets a fresh number, never used before in this
// process, when it is stored: solids and meshes downstream are cached under
// keys made of these numbers, so two records share a number only when they are
// the same stored record (an address could be reused once a record is freed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/check.h"

namespace tw::mechanics {

/// A number as cache keys write it: rounded to 6 decimals, no negative zero.
std::string keyNumber(double v);
/// A number for a key with a chosen count of decimals.
std::string keyNumber(double v, int decimals);

/// A number no earlier call in this process returned (from 1; 0 means no record).
std::uint64_t nextRecordSerial();

class GeometryCache {
  public:
    /// Starts a run: from now on the entries fetched are the ones kept.
    void beginRun();
    /// Ends a run: drops every entry the run did not fetch.
    void endRun();

    /// The stored result for `key`, or `make()` computed, stored and returned.
    template <class T, class Make>
    std::shared_ptr<const T> fetch(const std::string& key, Make&& make) {
        auto it = entries_.find(key);
        if (it != entries_.end()) {
            // Each key starts with the word of its kind, so one key never names
            // two record types; the cast below relies on that.
            TW_CHECK(*it->second.type == typeid(T),
                     "a geometry cache key holds another record type");
            it->second.run = run_;
            ++hits_;
            return std::static_pointer_cast<const T>(it->second.value);
        }
        T made = make();
        if constexpr (requires { made.serial = std::uint64_t{}; }) made.serial = nextRecordSerial();
        std::shared_ptr<const T> value = std::make_shared<const T>(std::move(made));
        missed_.push_back(key);
        entries_[key] = Entry{value, &typeid(T), run_};
        return value;
    }

    /// Entries held now.
    std::size_t size() const { return entries_.size(); }
    /// Whether an entry is held under `key`.
    bool contains(const std::string& key) const { return entries_.count(key) != 0; }
    /// Keys computed (not found) in the current or last run, in the order they were asked.
    const std::vector<std::string>& missedKeys() const { return missed_; }
    /// Fetches answered from the store in the current or last run.
    std::size_t hits() const { return hits_; }

  private:
    struct Entry {
        std::shared_ptr<const void> value;
        const std::type_info* type = nullptr;
        std::uint64_t run = 0;
    };
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t run_ = 0;
    std::vector<std::string> missed_;
    std::size_t hits_ = 0;
};

}  // namespace tw::mechanics
