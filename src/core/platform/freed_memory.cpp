#include "core/platform/freed_memory.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

void keep_freed_memory_for_reuse() {
#if defined(M_TRIM_THRESHOLD)
    // A reload builds the new item list while the one on screen still lives, then frees the old
    // one: a list's worth is freed and wanted again at every keystroke and reload. By default
    // free memory at the top of the heap goes back to the system past 128 KiB, and the next list
    // takes each page back with a fault (about 5 % of a reload of 100k items, measured in
    // bench/). Kept, those pages serve the next list. The bound is the C library's own ceiling
    // when it raises it by itself: twice its largest threshold for mapping a block alone.
    constexpr int kept_free_bytes = 64 * 1024 * 1024;
    mallopt(M_TRIM_THRESHOLD, kept_free_bytes);
#endif
}
