#pragma once
// The program's icon, 16 x 16 and 32 x 32, from the embedded resources.

#include <QIcon>

namespace pallimor::ui {

QIcon ProgramIcon();

}  // namespace pallimor::ui
