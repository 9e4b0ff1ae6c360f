#include "http/open_file_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

std::size_t descriptors_needed(std::size_t max_connections, unsigned threads) {
    return max_connections + 64 + 8 * static_cast<std::size_t>(threads);
}

std::string reserve_descriptors(std::size_t needed) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::string("cannot read the open file limit: ") + std::strerror(errno);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return {};
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
        return "--max-connections needs " + std::to_string(needed) +
               " open files, but this process may open at most " + std::to_string(limit.rlim_max) +
               " (ulimit -Hn); lower --max-connections or raise the limit";
    limit.rlim_cur = needed;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return "cannot raise the open file limit to " + std::to_string(needed) + ": " +
               std::strerror(errno);
    return {};
}
