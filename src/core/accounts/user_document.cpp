#include "core/accounts/user_document.h"

#include <stdexcept>
#include <utility>

#include "common/json/json_document.h"
#include "common/json/json_reader.h"
#include "common/json/json_text.h"

namespace {

// The shape of a user map from the reader's events: the root object, its members and their
// values, each of which must be an object. Before each member's value `wanted(name)` tells
// whether to build that record; a built one goes to `record(Json&&)`. Everything else is only
// followed, so nothing of it is kept.
template <class Wanted, class Record>
class UserMapEvents : public JsonHandler {
  public:
    UserMapEvents(Wanted wanted, Record record)
        : wanted_(std::move(wanted)), record_(std::move(record)) {}

    bool is_user_map() const { return root_is_object_ && !other_value_; }

    bool start_object() override {
        if (depth_ == 0) root_is_object_ = true;
        if (depth_ == 1 && want_) capture_.emplace(false, true);
        ++depth_;
        return !capture_ || capture_->start_object();
    }
    bool start_array() override {
        container_value();
        ++depth_;
        return !capture_ || capture_->start_array();
    }
    bool end_object() override {
        return close([&] { return capture_->end_object(); });
    }
    bool end_array() override {
        return close([&] { return capture_->end_array(); });
    }
    bool member_name(std::string_view name) override {
        if (depth_ == 1) {
            want_ = is_user_map() && wanted_(name);
            return true;
        }
        return !capture_ || capture_->member_name(name);
    }
    bool string_value(std::string_view text) override {
        return scalar([&] { return capture_->string_value(text); });
    }
    bool integer(std::int64_t value) override {
        return scalar([&] { return capture_->integer(value); });
    }
    bool unsigned_integer(std::uint64_t value) override {
        return scalar([&] { return capture_->unsigned_integer(value); });
    }
    bool number(double value, std::string_view raw) override {
        return scalar([&] { return capture_->number(value, raw); });
    }
    bool boolean(bool value) override {
        return scalar([&] { return capture_->boolean(value); });
    }
    bool null() override {
        return scalar([&] { return capture_->null(); });
    }

  private:
    // A value that is not an object where the root or a record stands spoils the map.
    void container_value() {
        if (depth_ <= 1) other_value_ = true;
    }

    template <class Event>
    bool scalar(const Event& event) {
        container_value();
        return !capture_ || event();
    }

    template <class Event>
    bool close(const Event& event) {
        --depth_;
        if (!capture_) return true;
        if (!event()) return false;
        if (depth_ == 1) {
            record_(capture_->take());
            capture_.reset();
        }
        return true;
    }

    Wanted wanted_;
    Record record_;
    std::size_t depth_ = 0;
    bool root_is_object_ = false;
    bool other_value_ = false;
    bool want_ = false;
    std::optional<JsonDocumentBuilder> capture_;
};

template <class Wanted, class Record>
UserDocumentRead read_user_map(std::string_view body, Wanted wanted, Record record) {
    UserMapEvents<Wanted, Record> events(std::move(wanted), std::move(record));
    JsonError error;
    if (!read_json(body, answer_json_rules(), events, error)) return UserDocumentRead::not_json;
    return events.is_user_map() ? UserDocumentRead::user_map : UserDocumentRead::not_a_user_map;
}

// The end of the JSON string that starts at text[begin] as json_text writes it.
std::size_t string_end(std::string_view text, std::size_t begin) {
    std::size_t i = begin + 1;
    while (text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    return i + 1;
}

}  // namespace

UserDocumentRead find_user_record(std::string_view body, const std::string& username,
                                  std::optional<Json>& record) {
    record.reset();
    return read_user_map(
        body, [&](std::string_view name) { return name == username; },
        [&](Json&& found) { record = std::move(found); });
}

UserDocumentRead CompactUserMap::read(std::string_view body, const std::string& username) {
    *this = CompactUserMap();
    username_ = &username;
    // The compact text of a compact answer is as long: one block, seldom grown.
    text_.reserve(body.size() + 4096);
    text_ += '{';
    const UserDocumentRead read = read_user_map(
        body,
        [this](std::string_view name) {
            begin_member(name);
            return true;
        },
        [this](Json&& record) { end_member(record); });
    username_ = nullptr;
    if (read != UserDocumentRead::user_map) *this = CompactUserMap();
    return read;
}

std::string_view CompactUserMap::name_at(std::size_t position) const {
    const std::size_t begin = members_[position].begin;
    return std::string_view(text_).substr(begin, string_end(text_, begin) - begin);
}

void CompactUserMap::begin_member(std::string_view name) {
    if (name == *username_) contains_username_ = true;
    const std::size_t before = text_.size();
    if (!members_.empty() && !rearranged_) text_ += ", ";
    const std::size_t begin = text_.size();
    // The reader's names are UTF-8 (or hold a lone surrogate the writer takes): never throws.
    text_ += json_text(Json(std::string(name)), JsonLayout::Compact);
    const std::string_view written = std::string_view(text_).substr(begin);
    const std::size_t count = members_.size();
    current_ = names_.find_or_add(written, count, [this](std::size_t at) { return name_at(at); });
    if (current_ == count) {
        members_.push_back({begin, 0});
    } else {
        // The earlier member of this name takes the value that follows, written after the rest.
        text_.resize(before);
        if (members_[current_].end == 0) --unwritable_;
        text_ += json_text(Json(std::string(name)), JsonLayout::Compact);
        members_[current_].begin = before;
        rearranged_ = true;
    }
    text_ += ": ";
    value_from_ = text_.size();
}

void CompactUserMap::end_member(const Json& record) {
    try {
        text_ += json_text(record, JsonLayout::Compact);
        members_[current_].end = text_.size();
    } catch (const std::invalid_argument&) {
        text_.resize(value_from_);
        members_[current_].end = 0;
        ++unwritable_;
    }
}

std::string CompactUserMap::take_with(const std::string& username, const Json& record) {
    if (!writable()) throw std::invalid_argument("a record cannot be written as JSON");
    std::string text;
    if (rearranged_) {
        text.reserve(text_.size());
        text += '{';
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (i > 0) text += ", ";
            text.append(text_, members_[i].begin, members_[i].end - members_[i].begin);
        }
        std::string().swap(text_);
    } else {
        text = std::move(text_);
    }
    if (!members_.empty()) text += ", ";
    text += json_text(Json(username), JsonLayout::Compact);
    text += ": ";
    text += json_text(record, JsonLayout::Compact);
    text += '}';
    *this = CompactUserMap();
    return text;
}
