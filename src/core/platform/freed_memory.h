#pragma once

// Keeps memory the program frees for its next use instead of handing it back to the system at
// once. Call first thing in main, before any thread starts.
void keep_freed_memory_for_reuse();
