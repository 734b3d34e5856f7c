// The platform's table of in-process classes: every class that CoCreateInstance can make.
#include "platform/com/ClassRegistry.h"

namespace com {

std::vector<std::pair<CLSID, ClassFactory>> PlatformClasses()
{
    std::vector<std::pair<CLSID, ClassFactory>> classes;
    return classes;
}

} // namespace com
