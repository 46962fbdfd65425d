// The magic word that ends every framework message. Plain values over the platform's types, so
// that programs and tests that build or check message bytes by hand use this definition too.
#pragma once

#include "platform/types.h"

namespace soa {
namespace messaging {

// The last four bytes of every framework message, least significant first.
const DWORD MESSAGE_MAGIC = 0xCAFED00Du;
const DWORD MESSAGE_MAGIC_SIZE = 4;

}  // namespace messaging
}  // namespace soa
