#include "ui/program_icon.h"

#include <QString>

// The resources live in a static library: naming their initialiser here
// keeps the linker from dropping them. It must be called outside any namespace.
static void InitProgramResources() { Q_INIT_RESOURCE(pallimor); }

namespace pallimor::ui {

QIcon ProgramIcon() {
  [[maybe_unused]] static const bool registered = (InitProgramResources(), true);
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/pallimor-converter-16.png"), QSize(16, 16));
  icon.addFile(QStringLiteral(":/icons/pallimor-converter-32.png"), QSize(32, 32));
  return icon;
}

}  // namespace pallimor::ui
