/*
 * Builds the state all or nothing: if one part cannot be made, returning nullptr lets the
 * unique_ptr free those already made.
 */
#include "jobs/program_state.h"

#include <new>

namespace pallimor {

std::unique_ptr<ProgramState> ProgramState::Create() {
  std::unique_ptr<ProgramState> state(new (std::nothrow) ProgramState());
  if (!state) return nullptr;
  state->canvas = PreviewCanvas::Create();
  state->buffers = ArchiveBuffers::Create();
  state->list = PendingList::Create();
  if (!state->canvas || !state->buffers || !state->list) return nullptr;
  return state;
}

}  // namespace pallimor
