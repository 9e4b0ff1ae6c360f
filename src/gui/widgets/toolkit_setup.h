#pragma once

// Sets what the toolkit must know before the application object is made. The windows paint in
// plain raster memory: nothing here draws with OpenGL, and a window that could take an OpenGL
// child makes the toolkit load the system's OpenGL driver when the first window is created,
// which costs more than everything else before the first window appears.
void prepare_toolkit();
