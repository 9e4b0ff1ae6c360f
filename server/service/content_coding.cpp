#include "service/content_coding.h"

#include <algorithm>
#include <optional>

namespace {

// Weights in thousandths: a q-value has at most three decimals.
constexpr int full_weight = 1000;

bool is_space(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_token(std::string_view text, std::string_view name) {
    return text.size() == name.size() && std::equal(text.begin(), text.end(), name.begin(),
                                                    [](char a, char b) { return lower(a) == b; });
}

bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

bool is_token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

// "0", "0.5", "1", "1.000": the weight in thousandths, or nullopt.
std::optional<int> q_value(std::string_view text) {
    if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
    int weight = (text[0] - '0') * full_weight;
    if (text.size() == 1) return weight;
    if (text[1] != '.' || text.size() > 5) return std::nullopt;
    int scale = 100;
    for (const char c : text.substr(2)) {
        if (c < '0' || c > '9') return std::nullopt;
        weight += (c - '0') * scale;
        scale /= 10;
    }
    if (weight > full_weight) return std::nullopt;
    return weight;
}

// Splits at the separator outside quoted strings (a backslash escapes the next character in
// one); an unterminated quoted string runs to the end.
template <class Visit>
void split_outside_quotes(std::string_view text, char separator, Visit visit) {
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            visit(text.substr(start, i - start));
            start = i + 1;
        }
    }
    visit(text.substr(start));
}

// A parameter value: a token or a whole quoted string.
bool is_parameter_value(std::string_view text) {
    if (is_token(text)) return true;
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            if (i + 2 >= text.size()) return false;
            ++i;
        } else if (c == '"' || c == 0x7F || (c < 0x20 && c != '\t')) {
            return false;
        }
    }
    return true;
}

struct Element {
    std::string_view coding;
    int weight = full_weight;
};

// One element of the list: a coding and its parameters, of which only q counts.
std::optional<Element> read_element(std::string_view text) {
    Element element;
    bool first = true;
    bool valid = true;
    bool weighted = false;
    split_outside_quotes(text, ';', [&](std::string_view part) {
        part = trimmed(part);
        if (first) {
            first = false;
            element.coding = part;
            valid = is_token(part);
            return;
        }
        const std::size_t equals = part.find('=');
        if (!valid || equals == std::string_view::npos) {
            valid = false;
            return;
        }
        const std::string_view name = part.substr(0, equals);
        const std::string_view value = part.substr(equals + 1);
        if (!is_token(name) || !is_parameter_value(value)) {
            valid = false;
            return;
        }
        if (!same_token(name, "q")) return;
        const std::optional<int> weight = q_value(value);
        if (!weight || weighted) {
            valid = false;
            return;
        }
        weighted = true;
        element.weight = *weight;
    });
    if (!valid) return std::nullopt;
    return element;
}

}  // namespace

const char* coding_name(ContentCoding coding) {
    switch (coding) {
        case ContentCoding::Zstd:
            return "zstd";
        case ContentCoding::Gzip:
            return "gzip";
        case ContentCoding::Identity:
            break;
    }
    return "";
}

ContentCoding preferred_coding(std::string_view accept_encoding) {
    // Not named: nullopt; named more than once: the lowest weight.
    std::optional<int> zstd;
    std::optional<int> gzip;
    std::optional<int> any;
    const auto lower_of = [](std::optional<int>& kept, int weight) {
        kept = kept ? std::min(*kept, weight) : weight;
    };
    split_outside_quotes(accept_encoding, ',', [&](std::string_view text) {
        text = trimmed(text);
        if (text.empty()) return;
        const std::optional<Element> element = read_element(text);
        if (!element) return;
        if (same_token(element->coding, "zstd"))
            lower_of(zstd, element->weight);
        else if (same_token(element->coding, "gzip") || same_token(element->coding, "x-gzip"))
            lower_of(gzip, element->weight);
        else if (element->coding == "*")
            lower_of(any, element->weight);
    });
    const int zstd_weight = zstd.value_or(any.value_or(0));
    const int gzip_weight = gzip.value_or(any.value_or(0));
    if (zstd_weight > 0 && zstd_weight >= gzip_weight) return ContentCoding::Zstd;
    if (gzip_weight > 0) return ContentCoding::Gzip;
    return ContentCoding::Identity;
}
