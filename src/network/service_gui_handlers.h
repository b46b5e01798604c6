// The handlers of the GUI text record (56), the GUI element source (57), the GUI image (58)
// and the view record (60), and the image cache as they use it. Client thread only.
#pragma once

#include <cstddef>
#include <functional>

#include "display/image_cache.h"
#include "network/service_records.h"

// Registers the four handlers (Service_Gui_Init calls it).
void Service_Gui_Handlers_Init();

// 56: the record goes to the view as its own block. 0.
int Service_Gui_Text(int service, ServiceEntry& entry, ServiceResult& result);
// 57 and 58: -1; 0 while the picture is to come from the server (services 30 to 32); 1 when
// the cached picture is already the right one. A network source (HTTP, HTTPS, FTP) is fetched
// into its cache file here, on the client thread, so the window never waits for a transfer;
// the view is sent the progress (UWM_GUI_SET_VALUE with the total, the bytes so far and the
// file name) and the element once its picture is there.
int Service_Gui_Source(int service, ServiceEntry& entry, ServiceResult& result);
int Service_Gui_Image(int service, ServiceEntry& entry, ServiceResult& result);
// 60: one presentation-space piece to the main frame. 0.
int Service_View_Record(int service, ServiceEntry& entry, ServiceResult& result);

// The image-cache file of a server's source name into out (zero-terminated), the name read
// once by image_source_read. False, logged without the name's credentials, when the cache refuses
// the name.
bool Service_Gui_Cache_Path(const char* name, char* out, size_t capacity);

// How a network source is fetched into its cache file: 1 when the picture is there. The image
// download unless a test installs another; nullptr puts it back.
using ServiceImageFetch = std::function<int(const ImageSource& source, const char* cache_path)>;
void Service_Gui_Set_Image_Fetch(ServiceImageFetch fetch);
