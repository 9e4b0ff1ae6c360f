#include "gui/widgets/font_config_preload.h"

#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>

#include <system_error>

namespace {

// Keeps the calling thread off the processor `cpu`, when it may run on another. The main thread
// waits on the display all through the application object's making; woken on the processor where
// this reader runs, it waited in the run queue behind it (about 3 ms of 17 here) while other
// processors were idle.
void keep_off_processor(int cpu) {
    cpu_set_t allowed;
    if (cpu < 0 || pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0) return;
    if (!CPU_ISSET(cpu, &allowed) || CPU_COUNT(&allowed) < 2) return;
    CPU_CLR(cpu, &allowed);
    pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
}

}  // namespace

FontConfigPreload::FontConfigPreload() {
    try {
        reader_ = std::thread([main_cpu = sched_getcpu()] {
            keep_off_processor(main_cpu);
            FcInit();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the toolkit reads the configuration itself when it first needs it.
    }
}

FontConfigPreload::~FontConfigPreload() { wait(); }

void FontConfigPreload::wait() {
    if (reader_.joinable()) reader_.join();
}
