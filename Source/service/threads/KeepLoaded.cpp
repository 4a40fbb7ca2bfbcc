#include "service/threads/KeepLoaded.h"

#include <dlfcn.h>

namespace larkhelm
{
void keepLoaded (const void* symbol) noexcept
{
    Dl_info info {};

    if (::dladdr (symbol, &info) == 0 || info.dli_fname == nullptr)
        return;

    // Already loaded, so RTLD_NOLOAD finds it; RTLD_NODELETE marks it never to be unloaded.
    // The reference taken here is never given back.
    [[maybe_unused]] auto* handle = ::dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
} // namespace larkhelm
