#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// Collects what is printed to std::cout while it lives.
class ConsoleCapture {
  public:
    ConsoleCapture() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}
    ~ConsoleCapture() { std::cout.rdbuf(previous_); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string text() const { return captured_.str(); }
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(captured_.str());
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }
    void clear() { captured_.str({}); }

  private:
    std::ostringstream captured_;
    std::streambuf* previous_;
};
