// Compiled twice when the 32-bit Windows build is configured: as it is, a
// slot declared without CORVALIN_CALL, which the calling-convention checks of
// host/ must refuse, and with SLOT_DECLARED_RIGHT, the same slot declared the
// way the editor calls it, which they must let through. A compiler that took
// both would leave every one of those checks blind.
#include "host/abi.h"

struct Table {
#if defined(SLOT_DECLARED_RIGHT)
    virtual int32_t CORVALIN_CALL slot(int64_t position) = 0;
#else
    virtual int32_t slot(int64_t position) = 0;
#endif
};

static_assert(corvalin::abi::calleeCleans(&Table::slot));
