// Asking Qt Quick for a scene-graph renderer by name, before any window.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"

namespace riduridiz {

inline constexpr const char* PREFERRED_RENDERER = "skia";

// Selects the named scene-graph backend when Qt has it (built in, or a
// "scenegraph" plugin declaring that key); otherwise leaves Qt on its
// default renderer and fails with why it was refused.
Result<void, std::string> select_scene_graph_renderer(const std::string& name);

// Whether the only OpenGL this machine offers is a software rasteriser
// (Mesa's llvmpipe, as in a VM or a remote desktop): no EGL device that can
// render in hardware, or LIBGL_ALWAYS_SOFTWARE set. Linux only; elsewhere,
// and whenever it cannot be told, false.
bool only_software_opengl();

// Whether an EGL device with these extensions can draw in hardware: not
// Mesa's software device, and not a display-only DRM device (no render
// node: a VM's or the firmware's frame buffer, which Mesa also serves with
// its software rasteriser).
bool egl_device_renders_in_hardware(const char* extensions);

// The default renderer once the preferred one was refused: Qt Quick's own
// software scene graph on a machine whose only OpenGL is a software
// rasteriser (drawing a small window with QPainter costs a fraction of the
// CPU and memory of OpenGL emulated on the CPU), otherwise Qt's default.
// A backend chosen in the environment (QT_QUICK_BACKEND, QSG_RHI_BACKEND)
// is left alone, and so are platforms without OpenGL (offscreen, ...).
// True when it chose the software scene graph.
bool choose_fallback_renderer();

// Qt Quick's software scene graph when the hardware renderer cannot build
// its shaders here (build_scene_graph_shaders: Windows under Wine): a
// window drawn without the GPU rather than a blank one. A backend chosen in
// the environment is left alone. Returns why, when it chose the software
// scene graph.
std::optional<std::string> fall_back_when_shaders_fail();

// Where Qt paces window updates with a timer of its own (the software scene
// graph, and any platform without vertical sync), it draws a requested
// update 5 ms after the request: every readout change then wakes the UI
// thread twice. With the idle time at 0 the update is drawn in the same pass
// of the event loop. A value set in the environment (QT_QPA_UPDATE_IDLE_TIME)
// is left alone. Call before the application object exists.
void draw_updates_in_the_same_pass();

// On X11, Qt hands a drawn frame to the X server through shared memory and,
// before it draws the next frame over the same pixels, waits for the server
// to confirm it has read them: a round trip through the server and Qt's X
// event thread on every readout change, which costs more than sending this
// small window's changed pixels (a digit or two, some 11 KB) over the
// connection. So the shared-memory path is turned off (QT_XCB_NO_MITSHM), as
// it is anyway on a remote display. A value set in the environment is left
// alone. Call before the application object exists.
void send_x11_updates_without_shared_memory();

}  // namespace riduridiz
