#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// What tells one version of a file from the next without reading it: a replacement by rename
// changes the inode, a rewrite in place the size or modification time. A missing file has the
// empty stamp.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    static FileStamp of(const std::string& path);
    bool operator==(const FileStamp& other) const;
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};
