// Puts the image cache into the GUI element slots the engine calls: the cache file of a source
// name and the purge.
#pragma once

void Image_Cache_Install_Slots();
