#include "common/json/json_text.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/number_text.h"

namespace {

const char kHex[] = "0123456789abcdef";

void append_unit(std::string& out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// Decodes the UTF-8 sequence starting at text[i]; advances i past it. A surrogate in its
// three-byte form is a lone one the reader kept, and comes back as itself. Throws on a malformed
// sequence, since the document could not be read back the same.
std::uint32_t next_code_point(const std::string& text, std::size_t& i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    int length = 0;
    std::uint32_t code = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        throw std::invalid_argument("text is not valid UTF-8");
    }
    if (i + length > text.size()) throw std::invalid_argument("text is not valid UTF-8");
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) throw std::invalid_argument("text is not valid UTF-8");
        code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF) {
        throw std::invalid_argument("text is not valid UTF-8");
    }
    i += length;
    return code;
}

void append_string(std::string& out, const std::string& text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t code = next_code_point(text, i);
        switch (code) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        if (code >= 0x20 && code <= 0x7E) {
            out += static_cast<char>(code);
        } else if (code < 0x10000) {
            append_unit(out, code);
        } else {
            const std::uint32_t offset = code - 0x10000;
            append_unit(out, 0xD800 + (offset >> 10));
            append_unit(out, 0xDC00 + (offset & 0x3FF));
        }
    }
    out += '"';
}

class Writer {
  public:
    explicit Writer(JsonLayout layout) : indented_(layout == JsonLayout::Indented) {}

    void value(const Json& json, int depth) {
        switch (json.type()) {
            case Json::value_t::null:
                out_ += "null";
                break;
            case Json::value_t::boolean:
                out_ += json.get<bool>() ? "true" : "false";
                break;
            case Json::value_t::number_integer:
                out_ += std::to_string(json.get<std::int64_t>());
                break;
            case Json::value_t::number_unsigned:
                out_ += std::to_string(json.get<std::uint64_t>());
                break;
            case Json::value_t::number_float:
                number(json.get<double>());
                break;
            case Json::value_t::string:
                append_string(out_, json.get_ref<const std::string&>());
                break;
            case Json::value_t::array:
                array(json, depth);
                break;
            case Json::value_t::object:
                object(json, depth);
                break;
            case Json::value_t::binary:
                written(json);
                break;
            default:
                throw std::invalid_argument("value cannot be written as JSON");
        }
    }

    std::string take() { return std::move(out_); }

  private:
    void number(double value) {
        if (!std::isfinite(value)) {
            throw std::invalid_argument("non-finite number cannot be written as JSON");
        }
        out_ += number_text(value);
    }

    void written(const Json& json) {
        const std::optional<std::string_view> digits = written_number(json);
        if (!digits || !is_integer_text(*digits))
            throw std::invalid_argument("value cannot be written as JSON");
        out_ += *digits;
    }

    // -?(0|[1-9][0-9]*), the only numbers kept as written.
    static bool is_integer_text(std::string_view text) {
        if (!text.empty() && text[0] == '-') text.remove_prefix(1);
        if (text.empty() || (text[0] == '0' && text.size() > 1)) return false;
        for (const char c : text)
            if (c < '0' || c > '9') return false;
        return true;
    }

    void array(const Json& json, int depth) {
        if (json.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto& element : json) {
            separator(first, depth + 1);
            value(element, depth + 1);
        }
        close(depth);
        out_ += ']';
    }

    void object(const Json& json, int depth) {
        if (json.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const auto& member : json.items()) {
            separator(first, depth + 1);
            append_string(out_, member.key());
            out_ += ": ";
            value(member.value(), depth + 1);
        }
        close(depth);
        out_ += '}';
    }

    // Before each member or element: nothing, or the separator of the layout, then (indented)
    // the line break and indentation of its level.
    void separator(bool& first, int depth) {
        if (!first) out_ += indented_ ? "," : ", ";
        first = false;
        if (indented_) newline(depth);
    }

    void close(int depth) {
        if (indented_) newline(depth);
    }

    void newline(int depth) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 4, ' ');
    }

    bool indented_;
    std::string out_;
};

}  // namespace

std::string json_text(const Json& value, JsonLayout layout) {
    Writer writer(layout);
    writer.value(value, 0);
    return writer.take();
}
