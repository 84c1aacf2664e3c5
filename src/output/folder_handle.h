#pragma once
// A folder held open, and the folders below it reached a name at a time,
// never through a link: the platform's FolderHandle (platform/folder_handle.h
// says how each system keeps a folder from being swapped). Files are made,
// renamed and removed in such a folder (see FileReplacer).

#include "platform/folder_handle.h"

namespace pallimor {

using platform::FolderHandle;
using platform::MissingFolders;

}  // namespace pallimor
