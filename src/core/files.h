#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

// A file operation that failed; what() is the text shown to the user as {e}.
class FileFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The whole file, or nullopt when it does not exist. Throws FileFailure when it exists but
// cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Replaces (or creates) the file with the bytes: a temporary file in the same directory,
// written, flushed and synced, then renamed over the target. A crash never leaves a half-written
// file; an existing file's permission bits are kept. Throws FileFailure; the target is then
// untouched.
void replace_file_atomically(const std::string& path, const std::string& bytes);

// Copies the file, replacing the target, and gives the copy the source's access and modification
// times and permission bits. The copy is made beside the target and renamed over it, so a failed
// copy leaves the target as it was. Throws FileFailure.
void copy_file_keeping_times(const std::string& from, const std::string& to);

// The same, running before_replace once the copy is complete, just before it replaces the target
// (a store closes its connection there). When before_replace throws, the target is untouched.
void copy_file_keeping_times(const std::string& from, const std::string& to,
                             const std::function<void()>& before_replace);
