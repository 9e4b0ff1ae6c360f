#pragma once

#include <cstddef>
#include <string>

// How much of a text a client sent is quoted back in an answer or a log line.
constexpr std::size_t quoted_characters = 64;

// The text when it has at most that many characters (UTF-8 code points), else its first that
// many followed by "...": a name of megabytes is not sent back whole.
std::string text_excerpt(const std::string& text, std::size_t characters = quoted_characters);
