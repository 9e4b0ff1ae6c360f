#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/json_name_index.h"
#include "common/json/json_reader.h"
#include "common/json/json_value.h"

// Builds a Json from the reader's events in linear time: members are appended as they come
// (the ordered object's own insert searches every earlier name), and a name given again
// replaces the earlier value in its place, as it always has. Integers fitting 64 bits stay
// integers (unsigned when not negative); longer ones keep their digits when asked to; other
// numbers become doubles.
class JsonDocumentBuilder : public JsonHandler {
  public:
    // names_unique: the reader already refuses a name given twice, so none is looked up.
    // long_integers_as_written: an integer beyond 64 bits becomes number_as_written.
    JsonDocumentBuilder(bool names_unique, bool long_integers_as_written);

    // The document once reading succeeded.
    Json take() { return std::move(root_); }

    bool start_object() override;
    bool member_name(std::string_view name) override;
    bool end_object() override;
    bool start_array() override;
    bool end_array() override;
    bool string_value(std::string_view text) override;
    bool integer(std::int64_t value) override;
    bool unsigned_integer(std::uint64_t value) override;
    bool number(double value, std::string_view raw) override;
    bool boolean(bool value) override;
    bool null() override;

  private:
    // Puts the value where the document is now (root, next element or the named member) and
    // returns where it went.
    Json* place(Json&& value);
    bool open(Json&& container);
    bool close();

    bool names_unique_;
    bool long_integers_as_written_;
    Json root_;
    std::vector<Json*> open_;
    // Per depth, the names of the object open there (when names may repeat).
    std::vector<JsonNameIndex> names_;
    std::string name_;
};

// The document the text holds under the rules, or nullopt with error set.
std::optional<Json> read_json_document(std::string_view text, const JsonRules& rules,
                                       JsonError& error);

// A request body, under request_json_rules().
std::optional<Json> parse_request_json(std::string_view text, JsonError& error);

// Reads a local file's or an answer's text under answer_json_rules(); nullopt when it is not
// valid JSON.
std::optional<Json> parse_json(std::string_view text);
