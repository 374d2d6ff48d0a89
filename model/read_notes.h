// What reading a document from outside dropped or changed, so a user learns of
// the loss before the next save makes it permanent: objects left out (an
// unknown type, an orphan with its subtree, a connection no rule allows),
// connections replaced, values brought into range.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/document.h"
#include "model/result.h"

namespace tw::model {

struct ReadNote {
    ObjectId id = 0;   // the object it concerns; 0 for the document itself
    std::string name;  // that object's name as the file gave it
    std::string text;  // one short sentence, without a final full stop
};

/// The notes of one reading. Their number is bounded: past `kMaxNotes` only a
/// count is kept, so a hostile document cannot grow them without end.
struct ReadNotes {
    static constexpr std::size_t kMaxNotes = 1000;
    std::vector<ReadNote> notes;
    std::size_t more = 0;  // notes left out past the bound
    void add(ObjectId id, std::string name, std::string text);
    bool empty() const { return notes.empty() && more == 0; }
    std::size_t size() const { return notes.size() + more; }
};

/// `normalizeDocument`, telling what it dropped or changed.
Result<Document> normalizeDocument(const JsonIn& value, ReadNotes& notes);
/// `readDocument`, telling what it dropped or changed.
Result<Document> readDocument(std::string_view text, ReadNotes& notes);

}  // namespace tw::model
