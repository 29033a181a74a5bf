// Nothing throws across the C interface. The only exception the library can meet is a failed allocation in a
// path that owns a buffer; every export that allocates runs its body through AtBoundary.
#pragma once

#include <vexlo/vexlo.h>

#include <new>

namespace vexlo {

template <class F>
ViStatus AtBoundary(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return VI_ERROR_ALLOC;
    }
}

}  // namespace vexlo
