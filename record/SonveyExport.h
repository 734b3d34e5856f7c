// The one export macro of the library: classes and routines marked with it are visible to hosts, everything
// else stays inside libsonvey.so.
#pragma once

#define SONVEY_API __attribute__((visibility("default")))
