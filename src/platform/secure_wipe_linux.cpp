/*
 * Gives secure_zero its Linux definition through explicit_bzero.
 */
#include <string.h>

#include "platform/secure_wipe.h"

namespace kavri {

void secure_zero(void* bytes, std::size_t length) { explicit_bzero(bytes, length); }

}  // namespace kavri
