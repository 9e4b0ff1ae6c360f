#pragma once

#include <string>

// Gives a test its own empty working directory for its lifetime; the previous directory is
// restored and the temporary one removed afterwards.
class WorkDir {
  public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const std::string& path() const { return path_; }
    // The absolute path of a name inside the directory.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string previous_;
    std::string path_;
};

// Whole-file helpers for assertions on exact bytes.
std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
