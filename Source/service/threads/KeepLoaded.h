#pragma once

namespace larkhelm
{
/** Keeps the shared library that holds symbol loaded until the process ends, even once
    the module that brought it into the process is unloaded. For libraries whose own
    threads, or whose callbacks registered with libraries that are never unloaded (GLib),
    may run after our last instance has gone: they then never run into code that was
    unloaded with the module. Cheap after the first call; any thread.
*/
void keepLoaded (const void* symbol) noexcept;
} // namespace larkhelm
