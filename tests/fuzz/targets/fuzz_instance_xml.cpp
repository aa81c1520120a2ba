// The device list file.
#include "XmlWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::RestoreLike(data, size, "Instance.xml");
}
