// What the key path's wedge collector asks of the scanner above it: the host symbology id of
// a wedge identifier character. The scanner installs its own at device start; until then, and
// in the lower layers' tests, no character names a symbology.
#pragma once

#include <cstdint>

class ScannerLink {
  public:
    virtual ~ScannerLink() = default;
    virtual uint8_t Wedge_Key(uint8_t /*character*/) { return 0; }
};

ScannerLink& Scanner_Link();
// The caller keeps ownership; nullptr puts the default back.
void Set_Scanner_Link(ScannerLink* link);
