// Records of the peer-to-peer protocol.
#include "net/protocol.h"
