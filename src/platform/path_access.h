#pragma once
// Whether a path is there, and whether the program may make files in a
// folder: asked before a choice, never relied on for the files themselves
// (each file's own open says why it cannot be written).

namespace pallimor::platform {

// `path` (UTF-8, NUL-terminated) names something that exists, links
// followed: a file, a folder, a device. Whether it is there at all, no more (access(F_OK) on
// POSIX); StatusOf (file_system.h) tells what kind of thing it is.
bool PathExists(const char* path);

// The program may make files in the folder `folder` (UTF-8, NUL-terminated):
// it may write to the folder and enter it.
bool MayWriteInFolder(const char* folder);

}  // namespace pallimor::platform
