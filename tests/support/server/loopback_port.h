#pragma once

// A TCP port of 127.0.0.1 that nothing listens on just now (another program may still take it
// before the caller does).
int free_loopback_port();
