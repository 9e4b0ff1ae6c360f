#include "core/org/server_items.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/json/json_document.h"
#include "common/json/json_name_index.h"
#include "common/json/json_reader.h"
#include "common/json/json_text.h"
#include "common/number_text.h"
#include "core/items/name_search.h"

namespace {

// Compact JSON as json_text writes it, except that a number beyond the double range (which JSON
// cannot hold) is written as number_text writes it. Depth is bounded by the reader's limit.
void write_shown(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value) {
                if (!first) out += ", ";
                first = false;
                write_shown(element, out);
            }
            out += ']';
            return;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& member : value.items()) {
                if (!first) out += ", ";
                first = false;
                out += json_text(Json(member.key()), JsonLayout::Compact);
                out += ": ";
                write_shown(member.value(), out);
            }
            out += '}';
            return;
        }
        case Json::value_t::number_float:
            out += number_text(value.get<double>());
            return;
        default:
            out += json_text(value, JsonLayout::Compact);
    }
}

// An array or object member value as the table shows it.
std::string shown_text(const Json& value) {
    try {
        return json_text(value, JsonLayout::Compact);
    } catch (const std::invalid_argument&) {
        std::string out;
        write_shown(value, out);
        return out;
    }
}

// One member of the item being read: its name, its value as shown, and whether that value was
// a JSON string (only a string organisation id or name counts).
struct Member {
    // What the member's name makes it to the reading: one of the three it looks at, or none.
    enum class Role : std::uint8_t { other, organization, name, id };

    std::string name;
    Role role = Role::other;
    ItemValue value;
    bool is_string = false;
};

class ServerItemsHandler : public JsonHandler, public JsonElementSink {
  public:
    ServerItemsHandler(const std::string& organization_id, const std::string& keyword,
                       ItemList& items, std::size_t range_bytes)
        : organization_id_(organization_id),
          keyword_(keyword),
          name_search_(keyword),
          wanted_id_(keyword.empty() ? std::nullopt : keyword_id(keyword)),
          items_(items),
          range_bytes_(range_bytes) {}

    // A handler of one range of the items array: its events start inside the array, and its
    // items go to a list of its own.
    struct Range {};
    ServerItemsHandler(Range, const std::string& organization_id, const std::string& keyword)
        : ServerItemsHandler(organization_id, keyword, range_items_, 0) {
        depth_ = 2;
        root_is_object_ = true;
        in_items_ = true;
    }

    // The items array's elements, when it is long, are read in ranges elsewhere.
    JsonElementSink* elements_elsewhere() override {
        return range_bytes_ > 0 && depth_ == 2 && in_items_ && !skip_depth_ ? this : nullptr;
    }
    std::size_t range_bytes() const override { return range_bytes_; }
    std::unique_ptr<JsonHandler> range_handler() override {
        return std::make_unique<ServerItemsHandler>(Range{}, organization_id_, keyword_);
    }
    void range_read(JsonHandler& handler) override {
        read_in_ranges_.append(static_cast<ServerItemsHandler&>(handler).range_items_);
        has_ranges_ = true;
    }

    // The answer is an object whose items, when present, are an array.
    bool is_answer() const { return root_is_object_ && items_are_array_; }

    bool start_object() override {
        if (passing_on()) return pass_on([&] { return capture_->start_object(); }, +1);
        return open(false) && (!capture_ || capture_->start_object());
    }
    bool start_array() override {
        if (passing_on()) return pass_on([&] { return capture_->start_array(); }, +1);
        return open(true) && (!capture_ || capture_->start_array());
    }
    bool end_object() override {
        if (passing_on()) return pass_on([&] { return capture_->end_object(); }, -1);
        close();
        return true;
    }
    bool end_array() override {
        if (passing_on()) return pass_on([&] { return capture_->end_array(); }, -1);
        close();
        return true;
    }
    bool member_name(std::string_view name) override {
        if (passing_on()) return capture_->member_name(name);
        if (skip_depth_) return true;
        if (depth_ == 1) in_items_member_ = name == "items";
        if (depth_ == 3) slot_ = member_slot(name);
        return true;
    }
    bool string_value(std::string_view text) override {
        if (passing_on()) return capture_->string_value(text);
        if (at_value(1) && in_items_member_) start_items(false);
        if (at_member()) set_text(text, true);
        return true;
    }
    bool integer(std::int64_t value) override {
        if (passing_on()) return capture_->integer(value);
        if (at_value(1) && in_items_member_) start_items(false);
        if (at_member()) set(value);
        return true;
    }
    bool unsigned_integer(std::uint64_t value) override {
        if (passing_on()) return capture_->unsigned_integer(value);
        if (at_value(1) && in_items_member_) start_items(false);
        if (at_member()) set_text(std::to_string(value), false);
        return true;
    }
    bool number(double value, std::string_view raw) override {
        if (passing_on()) return capture_->number(value, raw);
        if (at_value(1) && in_items_member_) start_items(false);
        if (!at_member()) return true;
        // Without a fraction or an exponent it is an integer beyond 64 bits (20 characters or
        // more): shown as written.
        if (raw.size() >= 20 && raw.find_first_of(".eE") == std::string_view::npos)
            set_text(raw, false);
        else
            set(value);
        return true;
    }
    bool boolean(bool value) override {
        if (passing_on()) return capture_->boolean(value);
        if (at_value(1) && in_items_member_) start_items(false);
        if (at_member()) set_text(value ? "true" : "false", false);
        return true;
    }
    bool null() override {
        if (passing_on()) return capture_->null();
        if (at_value(1) && in_items_member_) start_items(false);
        if (at_member()) set_text("null", false);
        return true;
    }

  private:
    // A value of the object open at this depth, outside anything skipped.
    bool at_value(std::size_t depth) const { return depth_ == depth && !skip_depth_; }
    bool at_member() const { return at_value(3); }
    bool passing_on() const { return capture_.has_value() && depth_ > capture_depth_; }

    // Forwards an event inside a captured member value; when it closes the value, the value is
    // written out as the member's text.
    template <typename Event>
    bool pass_on(const Event& event, int change) {
        if (!event()) return false;
        depth_ = static_cast<std::size_t>(static_cast<long>(depth_) + change);
        if (depth_ == capture_depth_) {
            set_text(shown_text(capture_->take()), false);
            capture_.reset();
        }
        return true;
    }

    // Where each container goes: the root object, the items array, an item, a member value of
    // an item (captured whole, to be shown as JSON); anything else is skipped.
    bool open(bool array) {
        if (skip_depth_) {
            ++depth_;
            return true;
        }
        bool keep = false;
        switch (depth_) {
            case 0:
                root_is_object_ = !array;
                keep = !array;
                break;
            case 1:
                if (in_items_member_) start_items(array);
                keep = in_items_;
                break;
            case 2:
                if (!array) begin_item();
                keep = !array;
                break;
            case 3:
                capture_.emplace(false, true);
                capture_depth_ = depth_;
                keep = true;
                break;
            default:
                break;
        }
        ++depth_;
        if (!keep) skip_depth_ = depth_;
        return true;
    }

    void close() {
        --depth_;
        if (skip_depth_) {
            if (depth_ < skip_depth_) skip_depth_ = 0;
            return;
        }
        if (depth_ == 2) finish_item();
        if (depth_ == 1 && in_items_) end_items();
    }

    // The ranges read elsewhere come first, then the elements read here after them.
    void end_items() {
        in_items_ = false;
        if (!has_ranges_) return;
        read_in_ranges_.append(items_);
        items_ = std::move(read_in_ranges_);
        read_in_ranges_ = ItemList();
        has_ranges_ = false;
    }

    // The items member (the last one, when given twice); only an array holds items.
    void start_items(bool array) {
        items_ = ItemList();
        read_in_ranges_ = ItemList();
        has_ranges_ = false;
        items_are_array_ = array;
        in_items_ = array;
    }

    void begin_item() {
        previous_count_ = count_;
        same_names_ = true;
        count_ = 0;
        names_.clear();
        organization_slot_ = name_slot_ = id_slot_ = none;
    }

    std::size_t member_slot(std::string_view name) {
        // Items mostly repeat the names of the one before, in the same places: while this one
        // does, its next name is new to it without a search (the names before were distinct).
        if (same_names_ && count_ < previous_count_ && count_ < kSearchedOneByOne &&
            std::string_view(members_[count_].name) == name)
            return add_slot();
        same_names_ = false;
        const std::size_t slot = names_.find_or_add(
            name, count_,
            [&](std::size_t position) -> std::string_view { return members_[position].name; });
        if (slot == count_) {
            if (members_.size() == count_) members_.emplace_back();
            Member& member = members_[slot];
            if (std::string_view(member.name) != name) {
                member.name.assign(name.data(), name.size());
                member.role = name == "organization_id" ? Member::Role::organization
                              : name == "name"          ? Member::Role::name
                              : name == "id"            ? Member::Role::id
                                                        : Member::Role::other;
            }
            add_slot();
        }
        return slot;
    }

    // The next member's place, its name (and so its role) already there.
    std::size_t add_slot() {
        const std::size_t slot = count_++;
        switch (members_[slot].role) {
            case Member::Role::organization:
                organization_slot_ = slot;
                break;
            case Member::Role::name:
                name_slot_ = slot;
                break;
            case Member::Role::id:
                id_slot_ = slot;
                break;
            case Member::Role::other:
                break;
        }
        return slot;
    }

    void set_text(std::string_view text, bool is_string) {
        Member& member = members_[slot_];
        if (auto* held = std::get_if<std::string>(&member.value))
            held->assign(text.data(), text.size());
        else
            member.value = std::string(text);
        member.is_string = is_string;
    }
    template <typename Number>
    void set(Number value) {
        members_[slot_].value = value;
        members_[slot_].is_string = false;
    }

    const std::string* string_member(std::size_t slot) const {
        if (slot == none || !members_[slot].is_string) return nullptr;
        return &std::get<std::string>(members_[slot].value);
    }

    bool belongs() const {
        const std::string* organization = string_member(organization_slot_);
        return organization && *organization == organization_id_;
    }
    bool matches() const {
        if (keyword_.empty()) return true;
        const std::string* name = string_member(name_slot_);
        if (name && name_search_.matches(*name)) return true;
        if (!wanted_id_ || id_slot_ == none) return false;
        const auto* id = std::get_if<std::int64_t>(&members_[id_slot_].value);
        return id && *id == *wanted_id_;
    }

    void finish_item() {
        if (!belongs() || !matches()) return;
        for (std::size_t slot = 0; slot < count_; ++slot) items_.add_value(members_[slot].value);
        items_.end_item();
    }

    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    const std::string& organization_id_;
    const std::string& keyword_;
    const NameSearch name_search_;  // the keyword folded once for every item
    const std::optional<std::int64_t> wanted_id_;
    ItemList range_items_;  // a range's handler's own list
    ItemList& items_;
    const std::size_t range_bytes_;  // 0: read everything here
    // The items of the ranges read elsewhere so far, in text order.
    ItemList read_in_ranges_;
    bool has_ranges_ = false;

    std::size_t depth_ = 0;       // containers open
    std::size_t skip_depth_ = 0;  // while skipping: the depth inside the skipped container; else 0
    bool root_is_object_ = false;
    bool items_are_array_ = true;  // an absent items member counts as an empty array
    bool in_items_member_ = false;
    bool in_items_ = false;

    std::optional<JsonDocumentBuilder> capture_;
    std::size_t capture_depth_ = 0;

    // The item being read: its members so far (kept for the next item, to reuse their memory).
    std::vector<Member> members_;
    std::size_t count_ = 0;
    std::size_t previous_count_ = 0;  // members of the item before
    bool same_names_ = false;         // this item's names so far are those of the item before
    // Within this many names the index only compares them one by one and keeps nothing, so a
    // name found without it need not be added to it.
    static constexpr std::size_t kSearchedOneByOne = 8;
    std::size_t slot_ = 0;
    JsonNameIndex names_;
    std::size_t organization_slot_ = none;
    std::size_t name_slot_ = none;
    std::size_t id_slot_ = none;
};

template <typename Text>
ServerItemsRead read_items(Text& body, const std::string& organization_id,
                           const std::string& keyword, ItemList& items, std::string& error,
                           std::size_t range_bytes) {
    ItemList read;
    ServerItemsHandler handler(organization_id, keyword, read, range_bytes);
    JsonError failure;
    if (!read_json(body, answer_json_rules(), handler, failure)) {
        error = failure.text;
        return ServerItemsRead::not_json;
    }
    if (!handler.is_answer()) return ServerItemsRead::not_an_answer;
    items = std::move(read);
    return ServerItemsRead::items;
}

}  // namespace

ServerItemsRead read_server_items(std::string_view body, const std::string& organization_id,
                                  const std::string& keyword, ItemList& items, std::string& error,
                                  std::size_t range_bytes) {
    return read_items(body, organization_id, keyword, items, error, range_bytes);
}

ServerItemsRead read_server_items(ArrivingText& body, const std::string& organization_id,
                                  const std::string& keyword, ItemList& items, std::string& error,
                                  std::size_t range_bytes) {
    return read_items(body, organization_id, keyword, items, error, range_bytes);
}
