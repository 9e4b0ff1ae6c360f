#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/json_name_index.h"
#include "common/json/json_value.h"

// The organisation server's user document, read from the JSON reader's events (answer rules)
// without building the whole document: a login keeps the one record it looks for, a
// registration the document as the compact text it posts back. Either costs a small part of
// the document's size beside the answer itself.

// What reading a user document found.
enum class UserDocumentRead {
    user_map,        // an object whose every member's value is an object (a record)
    not_json,        // the body is not JSON
    not_a_user_map,  // JSON, but not such an object
};

// The record of `username` (the last one, when the name is given twice), built as a document;
// nullopt in `record` when the map has none.
UserDocumentRead find_user_record(std::string_view body, const std::string& username,
                                  std::optional<Json>& record);

// The user document a registration posts back whole: every member as json_text writes it in
// the compact layout, in the document's order (a name given twice keeps its first place and its
// last value, as a parsed document would), held as that one text.
class CompactUserMap {
  public:
    // Reads the document and notes whether it has a member named `username`.
    UserDocumentRead read(std::string_view body, const std::string& username);

    bool contains_username() const { return contains_username_; }
    // False when a record holds a value JSON cannot (a number beyond the double range).
    bool writable() const { return unwritable_ == 0; }

    // The document's text with the record added as its last member, under `username`: the
    // body to post. The map is left empty. Throws std::invalid_argument when the name or record
    // cannot be written as JSON.
    std::string take_with(const std::string& username, const Json& record);

  private:
    // Where one member, `"name": value`, stands in text_; an unwritable value has end 0.
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    // The member about to be read, once its name is written: a new one, or one that replaces
    // an earlier member of that name.
    void begin_member(std::string_view name);
    void end_member(const Json& record);
    std::string_view name_at(std::size_t position) const;

    std::string text_;  // "{" and the members, separated by ", " while no name repeats
    std::vector<Span> members_;
    JsonNameIndex names_;
    std::size_t current_ = 0;     // the member whose value is being read
    std::size_t value_from_ = 0;  // where in text_ its text began
    bool rearranged_ = false;     // a repeated name put a member's text out of order
    std::size_t unwritable_ = 0;
    bool contains_username_ = false;
    const std::string* username_ = nullptr;
};
