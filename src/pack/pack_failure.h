#pragma once
// Why a folder was not packed or an archive not unpacked: the problem, the
// system's error where a call failed, and the line a person reads, naming
// the file or field at fault ("FACES/FACE00.PNG: the image is empty"). The
// problem is what a caller decides on; the line is what it shows.

#include <string>

#include "archive/problem.h"

namespace pallimor::pack {

struct PackFailure {
  Failure failure;
  std::string message;
};

}  // namespace pallimor::pack
