// The names under which a file the server transfers (service 30) is stored: the reports the
// server may fetch are brought up to date first; a file the client itself uses is written under
// its transfer name, a picture being downloaded under its image-cache path, anything else
// under a temporary name.
#pragma once

#include "network/service_records.h"

// Brings a report that the open names up to date; for a write or an append, gives the entry
// the name to store under (an old file of that name goes) or marks it temporary.
void Service_Map_Transfer_Name(ServiceFileOpen& f);

// Image download in progress: 0 none, 1 for service 57, 2 for service 58. While it is set the
// file-transfer open stores the file under its image-cache path.
constexpr int SERVICE_IMAGE_NONE = 0;
constexpr int SERVICE_IMAGE_SOURCE = 1;
constexpr int SERVICE_IMAGE_PICTURE = 2;
int Service_Get_Image_Download();
void Service_Set_Image_Download(int state);
